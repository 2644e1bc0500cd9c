// Messages a speaker sends from a phone: a list with an open flag and an unread count, shared by
// the console's handler that adds them and the overlay that shows them.
import { useSyncExternalStore } from "react";

export interface SpeakerMessage {
  id: string;
  text: string;
  /** The operator's own reply. */
  fromMe: boolean;
  timestamp: number;
}

/** Where the operator's replies go: the bridge's send, which the core relays to the phones. */
export type ReplySender = (event: "remote_message_reply", payload: unknown) => void;

const newId = (): string =>
  typeof crypto !== "undefined" && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : `msg-${Date.now()}-${Math.random().toString(36).slice(2)}`;

export interface SpeakerMessagesView {
  messages: SpeakerMessage[];
  open: boolean;
  unread: number;
}

export class SpeakerMessages {
  private view: SpeakerMessagesView = { messages: [], open: false, unread: 0 };
  private readonly listeners = new Set<() => void>();
  private sender: ReplySender | null = null;

  getView = (): SpeakerMessagesView => this.view;

  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  private set(next: Partial<SpeakerMessagesView>): void {
    this.view = { ...this.view, ...next };
    for (const l of [...this.listeners]) l();
  }

  /** The console page sets where replies go; answers the remover. */
  attach(sender: ReplySender): () => void {
    this.sender = sender;
    return () => {
      if (this.sender === sender) this.sender = null;
    };
  }

  /** Appends a speaker's message unless its text is blank; it counts as unread unless the overlay is open. */
  add(payload: { id?: string; text?: unknown; timestamp?: number }): SpeakerMessage | null {
    const text = typeof payload?.text === "string" ? payload.text.trim() : "";
    if (!text) return null;
    const message: SpeakerMessage = {
      id: typeof payload.id === "string" && payload.id ? payload.id : newId(),
      text,
      fromMe: false,
      timestamp: typeof payload.timestamp === "number" ? payload.timestamp : Date.now(),
    };
    this.set({ messages: [...this.view.messages, message], unread: this.view.open ? 0 : this.view.unread + 1 });
    return message;
  }

  /** Sends the operator's reply to the phones and appends it; a blank reply is not sent. */
  sendReply(raw: string): SpeakerMessage | null {
    const text = raw.trim();
    if (!text) return null;
    const message: SpeakerMessage = { id: newId(), text, fromMe: true, timestamp: Date.now() };
    this.sender?.("remote_message_reply", { id: message.id, text, sender: "operator", timestamp: message.timestamp });
    this.set({ messages: [...this.view.messages, message] });
    return message;
  }

  markAllRead(): void {
    if (this.view.unread !== 0) this.set({ unread: 0 });
  }

  /** Opening the overlay marks everything read. */
  toggleOpen(): void {
    const open = !this.view.open;
    this.set({ open, unread: open ? 0 : this.view.unread });
  }

  close(): void {
    if (this.view.open) this.set({ open: false });
  }
}

/** The page's one message store. */
export const speakerMessages = new SpeakerMessages();

export function useSpeakerMessages(store: SpeakerMessages = speakerMessages): SpeakerMessagesView {
  return useSyncExternalStore(store.subscribe, store.getView, store.getView);
}

/** The badge text: the count, "99+" above 99. */
export function unreadBadge(n: number): string {
  return n > 99 ? "99+" : String(n);
}

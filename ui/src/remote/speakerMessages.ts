// Messages a speaker sends from a phone: a list with an open flag and an unread count, shared by
// the console's handler that adds them and the overlay that shows them.
import { useSyncExternalStore } from "react";

export interface SpeakerMessage {
  id: string;
  text: string;
  timestamp: number;
}

export interface SpeakerMessagesView {
  messages: SpeakerMessage[];
  open: boolean;
  unread: number;
}

export class SpeakerMessages {
  private view: SpeakerMessagesView = { messages: [], open: false, unread: 0 };
  private readonly listeners = new Set<() => void>();
  private seq = 0;

  getView = (): SpeakerMessagesView => this.view;

  subscribe = (l: () => void): (() => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };

  private set(next: Partial<SpeakerMessagesView>): void {
    this.view = { ...this.view, ...next };
    for (const l of [...this.listeners]) l();
  }

  /** Appends a message unless its text is blank; it counts as unread unless the overlay is open. */
  add(payload: { id?: string; text?: unknown; timestamp?: number }): SpeakerMessage | null {
    const text = typeof payload?.text === "string" ? payload.text : "";
    if (!text.trim()) return null;
    const message: SpeakerMessage = {
      id: payload.id || `msg-${Date.now()}-${++this.seq}`,
      text,
      timestamp: typeof payload.timestamp === "number" ? payload.timestamp : Date.now(),
    };
    this.set({ messages: [...this.view.messages, message], unread: this.view.open ? this.view.unread : this.view.unread + 1 });
    return message;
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

// Requests from one part of the console to another that are no change of data: open the Bible
// downloads, start or pause the slideshow, check for updates, walk the update dialog through a
// step. Whoever can do it subscribes; whoever asks requests. The same requests arriving as window
// events (from the page's hooks or its outside) come in through `takeWindowCommands`.
import { Notices, type NoticeListener } from "../content/notices";

export type ConsoleCommand =
  | { kind: "open-bible-downloads" }
  | { kind: "toggle-auto-slide" }
  | { kind: "check-updates" }
  | { kind: "simulate-update"; step?: unknown };

export interface ConsoleCommands {
  request(command: ConsoleCommand): void;
  subscribe(listener: NoticeListener<ConsoleCommand>): () => void;
}

export function createConsoleCommands(): ConsoleCommands {
  const hub = new Notices<ConsoleCommand>("ConsoleCommands");
  return { request: (c) => hub.announce(c), subscribe: (l) => hub.subscribe(l) };
}

/** The page's one command channel. */
export const consoleCommands: ConsoleCommands = createConsoleCommands();

/** The window events that carry a request, and the request each one makes. */
const WINDOW_COMMANDS: Readonly<Record<string, (detail: unknown) => ConsoleCommand>> = {
  "kivo:open-bible-downloads": () => ({ kind: "open-bible-downloads" }),
  "kivo:toggle-auto-slide": () => ({ kind: "toggle-auto-slide" }),
  "kivo:check-updates": () => ({ kind: "check-updates" }),
  "kivo:simulate-update": (detail) => ({ kind: "simulate-update", step: (detail as { step?: unknown } | null | undefined)?.step }),
};

/** Passes the window's request events on to `commands`; answers the remover. */
export function takeWindowCommands(target: EventTarget, commands: ConsoleCommands = consoleCommands): () => void {
  const offs = Object.entries(WINDOW_COMMANDS).map(([name, make]) => {
    const on = (e: Event) => commands.request(make((e as CustomEvent).detail));
    target.addEventListener(name, on);
    return () => target.removeEventListener(name, on);
  });
  return () => offs.forEach((off) => off());
}

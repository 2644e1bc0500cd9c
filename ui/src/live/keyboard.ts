// The console's one key map, with its guards for text fields and open dialogs.
import { isDialogOpen, isTextField, keyTaken, typingInField } from "../core/keys";
import { gameTakesKeys } from "../games/frame/useGameKeys";
import type { LiveModel } from "./model";
import { rowsOf, tabRow, type ContentKindRow } from "../content/kinds";
import { OUTPUT_TYPES, type OutputWindow } from "../bridge/outputs";

export interface KeyInput {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  target?: EventTarget | null;
  composedPath?: () => EventTarget[];
  preventDefault?: () => void;
  stopPropagation?: () => void;
}

const SKIPPED_WITH_MODIFIER = new Set(["c", "v", "x", "a", "r", "f", "y"]);

export { isDialogOpen, isTextField, typingInField };

/**
 * Key presses that went down while a dialog was open. A dialog that closes on its key (Escape) is
 * gone from the page by the time a real key press reaches the console's listener, yet the key was
 * the dialog's: it must not also open the operator menu on the projectors.
 */
const dialogKeys = new WeakSet<object>();

/** True when the kind of the live tab or of the live record answers `ask`. */
function liveAsks(m: LiveModel, ask: (row: ContentKindRow) => boolean): boolean {
  const s = m.getSnapshot();
  return rowsOf(s.liveTab, s.resolvedContent).some(ask);
}

/** A live web page keeps the keys it owns. */
const pageLive = (m: LiveModel) => liveAsks(m, (row) => row.keys === "page");

/** A game is live, or a console game view takes the keys: the plain letters are the players'. */
const playersLive = (m: LiveModel) => liveAsks(m, (row) => row.keys === "players") || gameTakesKeys();

/** The live content may be read as a teleprompter. */
const teleprompterLive = (m: LiveModel) => liveAsks(m, (row) => !!row.teleprompter);

/** The output window whose shortcut this key is, with Ctrl or Cmd. */
function outputOfKey(key: string): OutputWindow | undefined {
  return OUTPUT_TYPES.find((o) => o.shortcut.key.toLowerCase() === key);
}

/** The output window that this key (a key name, such as F5) switches as well without a modifier. */
function outputOfPlainKey(key: string): OutputWindow | undefined {
  return OUTPUT_TYPES.find((o) => o.shortcut.also !== "" && o.shortcut.also === key);
}

/**
 * Handles one key press of the console page. Returns true when the key acted
 * (its default action is then prevented).
 */
export function handleConsoleKey(model: LiveModel, e: KeyInput, doc: Document = document): boolean {
  // A key a panel acted on (the tug's Escape, the browser's Ctrl+L) is not a console shortcut as well.
  if (keyTaken(e)) return false;
  const mod = Boolean(e.ctrlKey || e.metaKey);
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (mod && SKIPPED_WITH_MODIFIER.has(key)) return false;
  const dialog = dialogKeys.has(e) || isDialogOpen(doc);
  if (dialog && !mod && key !== "Escape" && key !== "Tab") return false;
  const output = mod ? outputOfKey(key) : undefined;
  const plain = mod ? undefined : outputOfPlainKey(key);
  const inText = typingInField(e, doc);
  if (inText && !output?.shortcut.inFields) return false;

  const s = model.getSnapshot();
  let handled = true;
  if (output) {
    // A live web page keeps the keys it owns (the browser's Ctrl+L).
    if (output.shortcut.webPageFirst && pageLive(model)) handled = false;
    else void model.toggleOutputWindow(output.type);
  } else if (mod && key === "z") {
    if (dialog) handled = false;
    else model.undoLive();
  } else if (mod) handled = false;
  else if (["ArrowRight", "ArrowDown", "PageDown", "Right", "Down"].includes(key)) void model.navigateNext({ key });
  else if (["ArrowLeft", "ArrowUp", "PageUp", "Left", "Up"].includes(key)) void model.navigatePrevious({ key });
  else if (key === "Enter") {
    if (dialog) handled = false;
    else {
      const own = s.isProjecting ? null : tabRow(s.activeTab)?.enterLive?.(s);
      if (own) void model.quickLive(s.activeTab, own.id, own.slide);
      else void model.goLive();
    }
  } else if (key === "Escape") {
    if (dialog) handled = false;
    else model.services.outputs.toggleOperatorMenu("all");
  } else if (e.altKey) handled = false;
  else if (key === "b") {
    if (playersLive(model)) handled = false;
    else model.setBlackout(!s.isBlackout);
  } else if (plain) {
    // A live web page keeps it (the browser's F5 reloads the page).
    if (pageLive(model)) handled = false;
    else void model.toggleOutputWindow(plain.type);
  } else if (key === "c") {
    if (playersLive(model)) handled = false;
    else model.setClear(!s.isClear);
  } else if (key === "a") {
    if (playersLive(model)) handled = false;
    else model.toggleAutoSlide();
  } else if (key === "t") {
    if (!teleprompterLive(model) || playersLive(model)) handled = false;
    else toggleTeleprompter(model);
  } else handled = false;

  if (handled) e.preventDefault?.();
  else if (key === " " || key === "Backspace" || key === "Delete") {
    e.preventDefault?.();
    e.stopPropagation?.();
  }
  return handled;
}

function toggleTeleprompter(model: LiveModel): void {
  const style = model.getSnapshot().projectorStyle;
  const songStyle = { ...(style.songStyle ?? {}) };
  const teleprompter = { ...(songStyle.teleprompter ?? {}) };
  teleprompter.enabled = !teleprompter.enabled;
  songStyle.teleprompter = teleprompter;
  model.setSettings({ projectorStyle: { ...style, songStyle } });
}

/** Listens to the console window's key presses; returns the detach function. */
export function attachConsoleKeyboard(model: LiveModel, win: Window = window): () => void {
  // The window's capture phase sees the key before any dialog or panel below it acts on it.
  const onKeyStart = (e: KeyboardEvent) => {
    if (isDialogOpen(win.document)) dialogKeys.add(e);
  };
  const onKey = (e: KeyboardEvent) => {
    handleConsoleKey(model, e, win.document);
  };
  win.addEventListener("keydown", onKeyStart, true);
  win.addEventListener("keydown", onKey);
  return () => {
    win.removeEventListener("keydown", onKeyStart, true);
    win.removeEventListener("keydown", onKey);
  };
}

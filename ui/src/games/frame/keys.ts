// When a key press belongs to a game: in the console only, a plain key (no Ctrl, Cmd or Alt), not
// an auto-repeat, not typed into a text field and not while a console dialog is open.
import { isDialogOpen, isTextField } from "../../core/keys";

export interface GameKeyInput {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  repeat?: boolean;
  target?: EventTarget | null;
}

export function isGameKey(e: GameKeyInput, doc: Document = document): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return false;
  if (isTextField(e.target ?? doc.activeElement)) return false;
  return !isDialogOpen(doc);
}

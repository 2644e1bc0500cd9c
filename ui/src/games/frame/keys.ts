// When a key press belongs to a game: in the console only, a plain key (no Ctrl, Cmd or Alt), not
// an auto-repeat, not typed into a text field and not while a console dialog is open.
import { isDialogOpen, typingInField, type KeyOrigin } from "../../core/keys";

export interface GameKeyInput extends KeyOrigin {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  repeat?: boolean;
}

export function isGameKey(e: GameKeyInput, doc: Document = document): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return false;
  if (typingInField(e, doc)) return false;
  return !isDialogOpen(doc);
}

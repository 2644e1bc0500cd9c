// The note editor: a title and an editable area whose HTML is the note's content, with a
// formatting toolbar, typography, document metrics, quick actions and the note alignment the
// outputs use.
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import {
  AlignCenter, AlignJustify, AlignLeft, AlignRight, Bold, CaseSensitive, Code, Indent, Italic, Link, List, ListOrdered,
  Outdent, Quote, Redo2, RemoveFormatting, Strikethrough, Underline, Undo2, X,
} from "lucide-react";
import { useConfirm } from "../../core/ConfirmProvider";
import { sanitizeRichText } from "../../core/richText";
import { settingsService } from "../../settings/SettingsService";
import { defaultProjectorStyle } from "../../settings/defaults";
import { applyCase, continueNumberedLine, toggledCase, toggleNumberingLines } from "../../settings/slideText";
import { nameProblem } from "../libraryText";
import type { Note } from "../notes";
import { useLibrary } from "../panels/context";
import { readClipboard, writeClipboard } from "./clipboard";
import { alignWord, linkAddress, noteMetrics, plainParagraphs, savedNoteContent, type NoteAlign } from "./noteText";
import { dropCameThroughHost, useEditorFileDrop } from "./fileDrop";
import { useCoverPage } from "./coverPage";
import { useStableActions } from "../panels/stableActions";
import "./editors.css";

type Style = Record<string, any>;

export interface ProjectorStyleStore {
  getProjectorSettings(): Promise<Style | null | undefined>;
  saveProjectorSettings(style: Style): Promise<void>;
}

export interface NoteModalProps {
  open: boolean;
  editNote: Note | null;
  styleSettings?: Style;
  onUpdateStyleSettings?(style: Style): void;
  onSave(): Promise<void> | void;
  onClose(): void;
  /** The stored projector settings (the settings service by default). */
  projector?: ProjectorStyleStore;
}

export const TEXT_COLOURS = [
  ["White", "#FFFFFF"], ["Blue", "#007fd4"], ["Amber", "#F59E0B"], ["Green", "#10B981"], ["Rose", "#F43F5E"], ["Purple", "#8B5CF6"],
] as const;
export const HIGHLIGHTS = [
  ["None", "transparent"], ["Yellow", "#FEF08A"], ["Lime", "#A7F3D0"], ["Cyan", "#BAE6FD"], ["Rose", "#FECDD3"], ["Violet", "#DDD6FE"],
] as const;
export const FONT_FAMILIES = [
  ["Inter, system-ui, sans-serif", "Inter (Default)"], ["Arial", "Arial"], ["Times New Roman", "Times New Roman"],
  ["Georgia", "Georgia"], ["Verdana", "Verdana"], ["Courier New", "Courier New"],
] as const;
export const FONT_SCALES = ["Small (Scale 1)", "Medium (Scale 2)", "Normal (Scale 3)", "Large (Scale 4)", "Extra Large (Scale 5)", "2X-Large (Scale 6)", "3X-Large (Scale 7)"];
const BLOCKS = [["p", "Paragraph"], ["h1", "Heading 1"], ["h2", "Heading 2"], ["h3", "Heading 3"], ["blockquote", "Quote Block"], ["pre", "Code Snippet"]] as const;
const STATE_COMMANDS = ["bold", "italic", "underline", "strikeThrough", "insertUnorderedList", "insertOrderedList", "justifyLeft", "justifyCenter", "justifyRight", "justifyFull"] as const;
const JUSTIFY: Record<NoteAlign, string> = { left: "justifyLeft", center: "justifyCenter", right: "justifyRight", justify: "justifyFull" };
const ALIGNS: NoteAlign[] = ["left", "center", "right", "justify"];
const isAlign = (v: unknown): v is NoteAlign => typeof v === "string" && (ALIGNS as string[]).includes(v);

/** The element the caret (the selection's anchor) lies in. */
function caretElement(): Node | null {
  const n = window.getSelection()?.anchorNode ?? null;
  return n && n.nodeType !== Node.ELEMENT_NODE ? n.parentNode : n;
}

const exec = (command: string, value?: string) => {
  try {
    return document.execCommand(command, false, value);
  } catch {
    return false;
  }
};

export function NoteModal({ open, editNote, styleSettings, onUpdateStyleSettings, onSave, onClose, projector = settingsService as ProjectorStyleStore }: NoteModalProps) {
  const lib = useLibrary();
  const confirm = useConfirm();
  const area = useRef<HTMLDivElement | null>(null);
  const openedContent = useRef("");
  const [title, setTitle] = useState("");
  const [openedTitle, setOpenedTitle] = useState("");
  // Each change of the area is told to the metrics alone: a key typed into the note draws only
  // them (and the toolbar when a format state changed), not the whole dialog.
  const edits = useMemo(() => editCounter(), []);
  const [filled, setFilled] = useState(0);
  const [saving, setSaving] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [align, setAlign] = useState<NoteAlign>("center");
  const [font, setFont] = useState<string>("Inter, system-ui, sans-serif");
  const [scale, setScale] = useState("3");
  const [colour, setColour] = useState("#FFFFFF");
  const [highlight, setHighlight] = useState("transparent");
  const [states, setStates] = useState<Record<string, boolean>>({});

  const bump = edits.bump;
  const readStates = useCallback(() => {
    const next: Record<string, boolean> = {};
    for (const c of STATE_COMMANDS) {
      try {
        next[c] = document.queryCommandState(c);
      } catch {
        next[c] = false;
      }
    }
    // The toolbar draws again only when a state changed: the states mostly stay as they were.
    setStates((prev) => (STATE_COMMANDS.every((c) => prev[c] === next[c]) ? prev : next));
    caret.current = { typed: false, other: false, at: caretElement() };
  }, []);
  // Reading the format states is the costliest work of a key (each state brings the page's style
  // and layout up to date and measures the style at the caret). A character typed at a collapsed
  // caret keeps the format it was typed in, so after typing, the keyup and the selection change
  // read nothing while the caret stays in the element of the last read; anything else (a caret
  // moved, a click, Enter, a paste, a caret that went into a new element) reads them, once, at the
  // next frame.
  const caret = useRef<{ typed: boolean; other: boolean; at: Node | null }>({ typed: false, other: false, at: null });
  const statesFrame = useRef(0);
  const readStatesAtFrame = useCallback((other: boolean) => {
    if (other) caret.current.other = true;
    if (statesFrame.current) return;
    statesFrame.current = requestAnimationFrame(() => {
      statesFrame.current = 0;
      const c = caret.current;
      const sel = window.getSelection();
      if (c.typed && !c.other && sel?.isCollapsed && caretElement() === c.at) return;
      readStates();
    });
  }, [readStates]);
  useEffect(() => () => cancelAnimationFrame(statesFrame.current), []);
  useCoverPage(open);

  // The alignment: the style's note alignment, else the stored one, else centre.
  useEffect(() => {
    if (!open) return;
    const given = styleSettings?.noteStyle?.hAlign;
    if (isAlign(given)) {
      setAlign(given);
      return;
    }
    projector.getProjectorSettings().then(
      (st) => setAlign(isAlign(st?.noteStyle?.hAlign) ? st!.noteStyle.hAlign : "center"),
      (e) => {
        console.warn("[NoteModal] Failed to load projector note settings:", e);
        setAlign("center");
      },
    );
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  // Filling the area when the dialog opens: the note's formatting markup only, the caret at the end.
  const attach = useCallback(
    (el: HTMLDivElement | null) => {
      area.current = el;
      if (!el) return;
      const content = editNote?.content ?? "";
      el.innerHTML = content.trim() ? sanitizeRichText(content) : "<p><br></p>";
      if (!el.innerHTML.trim()) el.innerHTML = "<p><br></p>";
      openedContent.current = savedNoteContent(el.innerHTML);
      setFilled((n) => n + 1);
      exec("defaultParagraphSeparator", "p");
      el.focus();
      const range = document.createRange();
      range.selectNodeContents(el);
      range.collapse(false);
      const sel = window.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(range);
    },
    [editNote],
  );

  useEffect(() => {
    if (!open) return;
    setTitle(editNote?.title ?? "");
    setOpenedTitle(editNote?.title ?? "");
    return () => setTitle("");
  }, [open, editNote]);

  const selectionInArea = () => {
    const sel = window.getSelection();
    return !!sel && sel.rangeCount > 0 && !!area.current && area.current.contains(sel.anchorNode);
  };
  const hasSelection = () => selectionInArea() && !window.getSelection()!.isCollapsed;

  const command = (name: string, value?: string) => {
    area.current?.focus();
    const ok = exec(name, value);
    bump();
    readStates();
    return ok;
  };

  // Toolbar state follows the selection while it lies in the area.
  useEffect(() => {
    if (!open) return;
    const on = () => {
      if (selectionInArea()) readStatesAtFrame(false);
    };
    document.addEventListener("selectionchange", on);
    return () => document.removeEventListener("selectionchange", on);
  }, [open, readStatesAtFrame]);

  /** Text at the caret, or at the end of the area when the caret is elsewhere. */
  const insertAtCaret = (text: string) => {
    area.current?.focus();
    if (!selectionInArea() && area.current) {
      const r = document.createRange();
      r.selectNodeContents(area.current);
      r.collapse(false);
      window.getSelection()?.removeAllRanges();
      window.getSelection()?.addRange(r);
    }
    exec("insertText", text);
    bump();
  };

  const pasteAction = async (given?: string) => {
    try {
      const text = given ?? (await readClipboard(lib.bridge()));
      insertAtCaret(text);
      lib.notify.success("Pasted from clipboard");
    } catch (e) {
      console.error("Failed to paste:", e);
      lib.notify.error("Clipboard access denied");
    }
  };

  // A paste outside the fields and the area goes into the area.
  useEffect(() => {
    if (!open) return;
    const onPaste = (e: ClipboardEvent) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.isContentEditable || area.current?.contains(t))) return;
      const text = e.clipboardData?.getData("text/plain");
      if (!text) return;
      e.preventDefault();
      void pasteAction(text);
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  /** The block element around the caret inside the area. */
  const caretBlock = (): HTMLElement | null => {
    const sel = window.getSelection();
    let n: Node | null = sel?.anchorNode ?? null;
    while (n && n !== area.current) {
      if (n instanceof HTMLElement && /^(P|DIV|H[1-6]|LI|BLOCKQUOTE|PRE)$/.test(n.tagName)) return n;
      n = n.parentNode;
    }
    return null;
  };
  const inList = () => !!caretBlock()?.closest("li");

  /** Numbers the caret's paragraph (or all of them), or takes the numbers away. */
  const numbering = (all: boolean) => {
    const el = area.current;
    if (!el) return;
    const blocks = all ? Array.from(el.querySelectorAll<HTMLElement>("p, div, h1, h2, h3, li")) : [caretBlock()].filter((b): b is HTMLElement => !!b);
    if (blocks.length === 0) return;
    const before = blocks.map((b) => b.textContent ?? "");
    const after = toggleNumberingLines(before);
    blocks.forEach((b, i) => {
      if (before[i] !== after[i]) b.textContent = after[i];
    });
    const removed = after.join("").length < before.join("").length;
    bump();
    lib.notify.success(removed ? "Removed numbering" : "Numbered items (1. 2. 3.)");
  };

  /** Enter on a numbered line continues the numbering, or ends it on an empty number. */
  const continueNumberedList = (): boolean => {
    const block = caretBlock();
    if (!block) return false;
    const r = continueNumberedLine(block.textContent ?? "");
    if (!r) return false;
    if ("clear" in r) {
      block.innerHTML = "<br>";
      return true;
    }
    exec("insertParagraph");
    exec("insertText", r.insert);
    return true;
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Tab") {
      e.preventDefault();
      if (inList()) command(e.shiftKey ? "outdent" : "indent");
      else if (e.shiftKey) command("outdent");
      else command("insertHTML", "&emsp;&emsp;");
    } else if (e.key === "Enter" && !e.shiftKey) {
      if (continueNumberedList()) {
        e.preventDefault();
        bump();
      }
    } else if (e.key === "Escape") {
      e.preventDefault();
      void requestClose();
    }
  };

  const onInput = (e: React.FormEvent) => {
    bump();
    if ((e.nativeEvent as InputEvent).inputType === "insertText") caret.current.typed = true;
    else caret.current.other = true;
  };
  // A character key alone only types; any other key (arrows, Enter, a shortcut) may change the states.
  const onKeyUp = (e: React.KeyboardEvent) => readStatesAtFrame(!(e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey));

  const onPaste = (e: React.ClipboardEvent) => {
    e.preventDefault();
    exec("insertText", e.clipboardData.getData("text/plain"));
    bump();
  };

  // Inside the host, files dropped anywhere on the window (the area too) come by its drop event.
  useEditorFileDrop(open, {
    accepts: (path) => /\.(txt|md)$/i.test(path),
    refusal: "Only .txt or .md files can be dropped here",
    onText: (t) => {
      insertAtCaret(t);
      lib.notify.success("Pasted text from file");
    },
    onDragging: setDragOver,
    notify: lib.notify,
    bridge: lib.bridge,
  });

  const onDrop = async (e: React.DragEvent) => {
    if (dropCameThroughHost(e)) {
      e.preventDefault();
      return;
    }
    const file = Array.from(e.dataTransfer.files).find((f) => f.type === "text/plain" || /\.(txt|md)$/i.test(f.name));
    if (!file) return;
    e.preventDefault();
    try {
      exec("insertText", await file.text());
      bump();
      lib.notify.success("Imported file text");
    } catch {
      lib.notify.error("Failed to read text file");
    }
  };

  const setAlignment = (a: NoteAlign) => {
    setAlign(a);
    if (hasSelection()) command(JUSTIFY[a]);
    lib.notify.success(`Note alignment set to ${alignWord(a)}`);
  };

  const caseToggle = () => {
    const el = area.current;
    if (!el) return;
    if (hasSelection()) {
      const text = window.getSelection()!.toString();
      const to = toggledCase(text);
      command("insertText", applyCase(text, to));
      lib.notify.success(to === "lower" ? "Converted selection to lowercase" : "Converted selection to UPPERCASE");
      return;
    }
    const all = el.innerText ?? el.textContent ?? "";
    if (!all.trim()) return lib.notify.message("No note content to transform");
    const to = toggledCase(all);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) n.nodeValue = applyCase(n.nodeValue ?? "", to);
    bump();
    lib.notify.success(to === "lower" ? "Converted note to lowercase" : "Converted note to UPPERCASE");
  };

  const insertLink = () => {
    const typed = window.prompt("Enter link URL:", "https://");
    if (!typed || !typed.trim()) return;
    command("createLink", linkAddress(typed));
  };

  const clearFormatting = () => {
    const el = area.current;
    if (!el) return;
    if (hasSelection()) {
      const text = window.getSelection()!.toString();
      command("removeFormat");
      exec("unlink");
      exec("formatBlock", "p");
      exec("insertText", text);
      lib.notify.success("Cleared formatting from selection");
      return;
    }
    el.innerHTML = plainParagraphs(el.innerText ?? el.textContent ?? "");
    bump();
    lib.notify.success("Cleared all formatting from note");
  };

  const highlightWith = (value: string) => {
    setHighlight(value);
    if (value === "transparent") {
      command("removeFormat");
      return;
    }
    if (!command("hiliteColor", value)) command("backColor", value);
  };

  const copyPlain = async () => {
    const text = area.current?.innerText ?? "";
    if (!text.trim()) return lib.notify.message("No content to copy");
    try {
      await writeClipboard(lib.bridge(), text);
      lib.notify.success("Note copied to clipboard");
    } catch {
      lib.notify.error("Failed to copy note");
    }
  };
  const copyHtml = async () => {
    const html = savedNoteContent(area.current?.innerHTML ?? "");
    if (!html) return lib.notify.message("No content to copy");
    try {
      await writeClipboard(lib.bridge(), html);
      lib.notify.success("Note HTML copied");
    } catch {
      lib.notify.error("Failed to copy HTML");
    }
  };

  const requestClose = async () => {
    const now = savedNoteContent(area.current?.innerHTML ?? "");
    if (title !== openedTitle || now !== openedContent.current) {
      const ok = await confirm({ title: "Discard Changes", message: "You have unsaved changes. Discard note?", confirmText: "Discard", cancelText: "Cancel", destructive: true });
      if (!ok) return;
    }
    onClose();
  };

  const save = async () => {
    const content = savedNoteContent(area.current?.innerHTML ?? "");
    if (!title.trim() || !content) {
      lib.notify.error("Title and content are required");
      return;
    }
    const problem = nameProblem(title, "title");
    if (problem) {
      lib.notify.error(problem);
      return;
    }
    setSaving(true);
    try {
      if (align !== styleSettings?.noteStyle?.hAlign) {
        try {
          const base = styleSettings ?? (await projector.getProjectorSettings()) ?? defaultProjectorStyle();
          const next = { ...base, noteStyle: { ...(base.noteStyle ?? defaultProjectorStyle().noteStyle), hAlign: align } };
          await projector.saveProjectorSettings(next);
          onUpdateStyleSettings?.(next);
        } catch (e) {
          console.warn("[NoteModal] Failed to persist note alignment on save:", e);
        }
      }
      if (editNote) await lib.notes.updateNote({ ...editNote, title, content });
      else await lib.notes.addNote({ title, content });
      openedContent.current = content;
      await onSave();
      onClose();
    } catch (e) {
      console.error("Failed to save note:", e);
      lib.notify.error("Failed to save note");
    } finally {
      setSaving(false);
    }
  };

  const act = useStableActions({
    command: (name: string, value?: string) => void command(name, value),
    setAlignment, caseToggle, numbering, insertLink, clearFormatting, highlightWith,
    copyPlain: () => void copyPlain(), copyHtml: () => void copyHtml(), paste: () => void pasteAction(),
    font: (v: string) => { setFont(v); command("fontName", v); },
    scale: (v: string) => { setScale(v); command("fontSize", v); },
    colour: (v: string) => { setColour(v); command("foreColor", v); },
  });

  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) void requestClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay className="kivo-editor-overlay" />
        <Dialog.Content className="kivo-editor kivo-note-modal" aria-describedby={undefined} data-drag-over={dragOver || undefined}
          onEscapeKeyDown={(e) => { e.preventDefault(); void requestClose(); }}>
          <div className="kivo-editor-top">
            <Dialog.Title className="kivo-editor-title">{editNote ? "Edit Note" : "New Note"}</Dialog.Title>
            <input className="kivo-note-title" aria-label="Note title" placeholder="Note title" value={title} onChange={(e) => setTitle(e.target.value)} />
            <button type="button" className="kivo-lib-icon" title="Close Note (Esc)" aria-label="Close Note (Esc)" onClick={() => void requestClose()}><X size={16} /></button>
          </div>
          <div className="kivo-note-cols">
            <div className="kivo-note-main">
              <NoteToolbar states={states} align={align} act={act} />
              <div ref={attach} className="kivo-note-area" contentEditable suppressContentEditableWarning role="textbox" aria-multiline="true" aria-label="Note content"
                style={{ textAlign: align }} onInput={onInput} onKeyDown={onKeyDown} onPaste={onPaste} onDrop={(e) => void onDrop(e)} onKeyUp={onKeyUp} onMouseUp={() => readStatesAtFrame(true)} />
            </div>
            <NoteSide font={font} scale={scale} colour={colour} highlight={highlight} align={align} act={act}
              area={area} edits={edits} filled={filled} open={open} />
          </div>
          <div className="kivo-editor-foot">
            <button type="button" onClick={() => void requestClose()}>Cancel</button>
            <button type="button" className="kivo-editor-primary" disabled={saving} onClick={() => void save()}>{saving ? "SAVING..." : "Save Note"}</button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** A count of the area's changes that only its subscribers hear. */
function editCounter() {
  let n = 0;
  const subs = new Set<() => void>();
  return {
    bump: () => {
      n += 1;
      subs.forEach((f) => f());
    },
    subscribe: (f: () => void) => {
      subs.add(f);
      return () => void subs.delete(f);
    },
    count: () => n,
  };
}
type EditCounter = ReturnType<typeof editCounter>;

type NoteActions = {
  command(name: string, value?: string): void;
  setAlignment(a: NoteAlign): void;
  caseToggle(): void;
  numbering(all: boolean): void;
  insertLink(): void;
  clearFormatting(): void;
  highlightWith(v: string): void;
  copyPlain(): void;
  copyHtml(): void;
  paste(): void;
  font(v: string): void;
  scale(v: string): void;
  colour(v: string): void;
};

const btn = (label: string, icon: React.ReactNode, run: () => void, on?: boolean) => (
  <button type="button" title={label} aria-label={label} data-on={on || undefined}
    onMouseDown={(e) => { e.preventDefault(); run(); }}>{icon}</button>
);

const NoteToolbar = memo(function NoteToolbar({ states, align, act }: { states: Record<string, boolean>; align: NoteAlign; act: NoteActions }) {
  const alignLit = (a: NoteAlign) => align === a || !!states[JUSTIFY[a]];
  return (
    <div className="kivo-editor-toolbar kivo-note-toolbar" role="toolbar">
      {btn("Undo (Cmd+Z)", <Undo2 size={13} />, () => act.command("undo"))}
      {btn("Redo (Cmd+Shift+Z)", <Redo2 size={13} />, () => act.command("redo"))}
      <select aria-label="Style" title="Paragraph & Heading Format" value="" onChange={(e) => { if (e.target.value) act.command("formatBlock", e.target.value); }}>
        <option value="">Style</option>
        {BLOCKS.map(([tag, label]) => <option key={tag} value={tag}>{label}</option>)}
      </select>
      {btn("Bold (Cmd+B)", <Bold size={13} />, () => act.command("bold"), states.bold)}
      {btn("Italic (Cmd+I)", <Italic size={13} />, () => act.command("italic"), states.italic)}
      {btn("Underline (Cmd+U)", <Underline size={13} />, () => act.command("underline"), states.underline)}
      {btn("Strikethrough", <Strikethrough size={13} />, () => act.command("strikeThrough"), states.strikeThrough)}
      {btn("Toggle UPPERCASE / lowercase", <CaseSensitive size={13} />, act.caseToggle)}
      {btn("Align Left (Matches Note Settings)", <AlignLeft size={13} />, () => act.setAlignment("left"), alignLit("left"))}
      {btn("Align Middle / Center (Matches Note Settings)", <AlignCenter size={13} />, () => act.setAlignment("center"), alignLit("center"))}
      {btn("Align Right (Matches Note Settings)", <AlignRight size={13} />, () => act.setAlignment("right"), alignLit("right"))}
      {btn("Align Justify (Edge-to-Edge Fill)", <AlignJustify size={13} />, () => act.setAlignment("justify"), alignLit("justify"))}
      {btn("Bullet List", <List size={13} />, () => act.command("insertUnorderedList"), states.insertUnorderedList)}
      {btn("Toggle Numbering (1. 2. 3.)", <ListOrdered size={13} />, () => act.numbering(false))}
      {btn("Decrease Indent (Shift+Tab)", <Outdent size={13} />, () => act.command("outdent"))}
      {btn("Increase Indent (Tab)", <Indent size={13} />, () => act.command("indent"))}
      {btn("Quote Block", <Quote size={13} />, () => act.command("formatBlock", "blockquote"))}
      {btn("Code Block", <Code size={13} />, () => act.command("formatBlock", "pre"))}
      {btn("Insert Link", <Link size={13} />, act.insertLink)}
      {btn("Clear Formatting", <RemoveFormatting size={13} />, act.clearFormatting)}
    </div>
  );
});

// The area's text is read (which lays the page out) once per change, not on every draw.
function NoteMetricsView({ area, edits, filled, open }: { area: React.RefObject<HTMLDivElement | null>; edits: EditCounter; filled: number; open: boolean }) {
  const changes = useSyncExternalStore(edits.subscribe, edits.count);
  const metrics = useMemo(() => noteMetrics(area.current?.innerText ?? ""), [changes, filled, open]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <dl className="kivo-note-metrics">
      <dt>Words</dt><dd data-metric="words">{metrics.words}</dd>
      <dt>Characters</dt><dd data-metric="characters">{metrics.characters}</dd>
      <dt>Read Time</dt><dd data-metric="read">{metrics.readTime}</dd>
    </dl>
  );
}

interface NoteSideProps {
  font: string;
  scale: string;
  colour: string;
  highlight: string;
  align: NoteAlign;
  act: NoteActions;
  area: React.RefObject<HTMLDivElement | null>;
  edits: EditCounter;
  filled: number;
  open: boolean;
}

// The side panel: its metrics draw themselves on each change, the rest when a setting changes.
const NoteSide = memo(function NoteSide({ font, scale, colour, highlight, align, act, area, edits, filled, open }: NoteSideProps) {
  return (
    <aside className="kivo-note-side">
      <strong>Note Settings &amp; Style</strong>
      <span className="kivo-cv-sub">Typography, statistics &amp; tools</span>
      <h4>Typography</h4>
      <label>Font Family
        <select value={font} onChange={(e) => act.font(e.target.value)}>
          {FONT_FAMILIES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
      </label>
      <label>Font Size Scale
        <select value={scale} onChange={(e) => act.scale(e.target.value)}>
          {FONT_SCALES.map((l, i) => <option key={l} value={String(i + 1)}>{l}</option>)}
        </select>
      </label>
      <label>Text Color
        <input type="color" value={colour} onChange={(e) => act.colour(e.target.value)} />
      </label>
      <div className="kivo-note-palette">
        {TEXT_COLOURS.map(([name, v]) => (
          <button key={name} type="button" title={name} aria-label={`Text colour ${name}`} style={{ background: v }}
            onMouseDown={(e) => { e.preventDefault(); act.colour(v); }} />
        ))}
      </div>
      <label>Highlight Color
        <input type="color" value={highlight === "transparent" ? "#FEF08A" : highlight} onChange={(e) => act.highlightWith(e.target.value)} />
      </label>
      <div className="kivo-note-palette">
        {HIGHLIGHTS.map(([name, v]) => (
          <button key={name} type="button" title={name} aria-label={`Highlight ${name}`} style={{ background: v === "transparent" ? undefined : v }}
            onMouseDown={(e) => { e.preventDefault(); act.highlightWith(v); }}>{v === "transparent" ? "∅" : ""}</button>
        ))}
      </div>
      <h4>Document Metrics</h4>
      <NoteMetricsView area={area} edits={edits} filled={filled} open={open} />
      <h4>Note Alignment: {align === "center" ? "Middle" : align}</h4>
      <div className="kivo-note-aligns">
        {([["left", "left"], ["center", "Mid"], ["right", "right"], ["justify", "Fill"]] as const).map(([a, l]) => (
          <button key={a} type="button" data-on={align === a || undefined} onMouseDown={(e) => { e.preventDefault(); act.setAlignment(a); }}>{l}</button>
        ))}
      </div>
      <h4>Quick Actions</h4>
      <div className="kivo-note-actions">
        <button type="button" onMouseDown={(e) => { e.preventDefault(); act.caseToggle(); }}>Transform All Caps / Normal</button>
        <button type="button" onClick={act.copyPlain}>Copy Plain Text</button>
        <button type="button" onClick={act.copyHtml}>Copy HTML Format</button>
        <button type="button" onMouseDown={(e) => { e.preventDefault(); act.clearFormatting(); }}>Clear All Formatting</button>
        <button type="button" onMouseDown={(e) => { e.preventDefault(); act.numbering(true); }}>Toggle Numbering (All)</button>
        <button type="button" onClick={act.paste}>Paste From Clipboard</button>
      </div>
    </aside>
  );
});

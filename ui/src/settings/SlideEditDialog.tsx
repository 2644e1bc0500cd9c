import { ChevronDown, Redo2, Undo2 } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { ipc } from "../bridge";
import { ModalFrame } from "../core/controls/ModalFrame";
import type { CustomFont } from "./fontIngest";
import {
  applyCase, canvasScale, sanitizeSlideHtml, sizeDown, sizeUp, toggledCase, toggleNumberingLines, typedSize,
} from "./slideText";
import { stripBackgrounds } from "../content/textStyle";
import { continueNumberedList } from "../content/numbering";
import type { ProjectorStyle } from "./types";
import { slideEditFace, type SlideEditFace } from "./kinds";

export interface SlideStyleOverrides {
  fontSize?: number;
  fontWeight?: number;
  fontColor?: string;
  highlightColor?: string;
  hAlign?: "left" | "center" | "right";
  vAlign?: "top" | "middle" | "bottom";
  lineHeight?: number;
  shadowIntensity?: number;
  shadowColor?: string;
  outlineWidth?: number;
  outlineColor?: string;
}

export interface SlideEditDialogProps {
  open: boolean;
  onClose: () => void;
  overrides: SlideStyleOverrides;
  onSave: (overrides: SlideStyleOverrides, html: string) => void;
  styleSettings: ProjectorStyle;
  initialContent: string;
  contentType?: string;
  bgImage?: string;
  bgVideo?: string;
  bibleReference?: string;
}

const WEIGHTS = [
  [100, "Thin"], [300, "Light"], [400, "Regular"], [500, "Medium"], [700, "Bold"], [800, "Extra Bold"], [900, "Black"],
] as const;
const FONTS = [
  ["Inter, system-ui, sans-serif", "Inter"], ["Arial", "Arial"], ["Times New Roman", "Times New Roman"], ["Georgia", "Georgia"], ["Verdana", "Verdana"],
] as const;

/** The projected text style of a slide at full size: the outputs' own rules under the slide's overrides. */
export function slideTextStyle(style: ProjectorStyle, o: SlideStyleOverrides, face: SlideEditFace, text = ""): CSSProperties {
  return { ...face.textStyle(style, o, text), caretColor: "#ffffff", minHeight: "1em", outline: "none", whiteSpace: "pre-wrap" };
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  const [open, setOpen] = useState(true);
  return (
    <section style={{ borderBottom: "1px solid var(--border)", padding: "8px 0" }}>
      <button onClick={() => setOpen(!open)} aria-expanded={open} style={{ display: "flex", width: "100%", background: "none", border: 0, color: "inherit", fontWeight: 600 }}>
        <span style={{ flex: 1, textAlign: "left" }}>{title}</span>
        <ChevronDown size={12} style={{ transform: open ? "none" : "rotate(-90deg)" }} />
      </button>
      {open && <div style={{ marginTop: 6 }}>{children}</div>}
    </section>
  );
}

const keepFocus = (e: React.MouseEvent) => e.preventDefault();

/** The per-slide editor: the text on a full-size canvas, with style overrides for this slide only. */
export function SlideEditDialog(p: SlideEditDialogProps) {
  const face = slideEditFace(p.contentType);
  const [o, setO] = useState<SlideStyleOverrides>(p.overrides ?? {});
  const snapshot = useRef<string>(JSON.stringify(p.overrides ?? {}));
  const initialHtml = useRef("");
  const [html, setHtml] = useState("");
  const [fonts, setFonts] = useState<CustomFont[]>([]);
  const [scale, setScale] = useState(0.5);
  const area = useRef<HTMLDivElement | null>(null);
  const box = useRef<HTMLDivElement | null>(null);
  const loaded = useRef(false);
  const [selColor, setSelColor] = useState("#FFFFFF");
  const [selHighlight, setSelHighlight] = useState("#FFFF00");

  useEffect(() => {
    setO(p.overrides ?? {});
    snapshot.current = JSON.stringify(p.overrides ?? {});
  }, [p.overrides]);

  useEffect(() => {
    if (!p.open) {
      loaded.current = false;
      return;
    }
    (async () => {
      try {
        const list = await ipc()?.font_get_custom();
        if (Array.isArray(list)) setFonts(list);
      } catch (e) {
        console.error("Failed to load custom fonts in EditPreviewModal:", e);
      }
    })();
  }, [p.open]);

  // The box receives the (sanitised) content the first time it exists while open.
  const attachBox = useCallback(
    (el: HTMLDivElement | null) => {
      box.current = el;
      if (!el || loaded.current) return;
      loaded.current = true;
      const content = face.startsEmpty && !p.initialContent ? "" : sanitizeSlideHtml(p.initialContent ?? "");
      el.innerHTML = content;
      initialHtml.current = el.innerHTML;
      setHtml(el.innerHTML);
      el.focus();
      const range = document.createRange();
      range.selectNodeContents(el);
      range.collapse(false);
      const sel = window.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(range);
    },
    [face, p.initialContent],
  );

  useLayoutEffect(() => {
    if (!p.open) return;
    let tries = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const measure = () => {
      const el = area.current;
      if (!el) return false;
      const cs = getComputedStyle(el);
      const w = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      const h = el.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
      const s = canvasScale(w, h);
      if (s !== undefined) setScale(s);
      return s !== undefined;
    };
    const retry = () => {
      if (measure() || ++tries >= 40) return;
      timer = setTimeout(retry, 50);
    };
    retry();
    const obs = typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => measure()) : null;
    if (area.current) obs?.observe(area.current);
    window.addEventListener("resize", measure);
    return () => {
      clearTimeout(timer);
      obs?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [p.open]);

  const dirty = html !== initialHtml.current || JSON.stringify(o) !== snapshot.current;
  const hasOverrides = Object.keys(o).length > 0;
  const setField = <K extends keyof SlideStyleOverrides>(k: K, v: SlideStyleOverrides[K] | undefined) =>
    setO((c) => {
      const next = { ...c };
      if (v === undefined) delete next[k];
      else next[k] = v;
      return next;
    });
  const changed = () => box.current && setHtml(box.current.innerHTML);
  const exec = (cmd: string, value?: string) => {
    box.current?.focus();
    document.execCommand(cmd, false, value);
    changed();
  };

  const toggleCase = () => {
    const el = box.current;
    if (!el) return;
    const sel = window.getSelection();
    const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    if (range && !range.collapsed && el.contains(range.commonAncestorContainer)) {
      const text = range.toString();
      const node = document.createTextNode(applyCase(text, toggledCase(text)));
      range.deleteContents();
      range.insertNode(node);
      range.selectNodeContents(node);
      sel!.removeAllRanges();
      sel!.addRange(range);
    } else {
      const to = toggledCase(el.textContent ?? "");
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) n.textContent = applyCase(n.textContent ?? "", to);
    }
    changed();
  };

  const toggleNumbering = () => {
    const el = box.current;
    if (!el) return;
    // Every line of the box, as plain lines (the box holds a single slide's text).
    const lines = toggleNumberingLines((el.innerText ?? "").replace(/\n$/, "").split("\n"));
    el.innerHTML = lines.map((l) => l.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")).join("<br>");
    changed();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (!face.numbering || !box.current) return;
    if (continueNumberedList(e, box.current)) changed();
  };

  const close = () => {
    if (dirty && !window.confirm("You have unsaved changes. Discard and close?")) return;
    if (box.current) box.current.innerHTML = initialHtml.current;
    setHtml(initialHtml.current);
    setO(JSON.parse(snapshot.current));
    p.onClose();
  };

  const save = () => {
    let out = sanitizeSlideHtml(box.current?.innerHTML ?? "");
    if (face.stripsBackgrounds) out = stripBackgrounds(out);
    initialHtml.current = out;
    snapshot.current = JSON.stringify(o);
    p.onSave(o, out);
    p.onClose();
  };

  const style = p.styleSettings;
  const size = o.fontSize ?? 80;
  const placement = face.placement(style, o);
  const vAlign = placement.vAlign;
  const colour = (label: string, title: string, value: string | undefined, start: string, onChange: (v: string | undefined) => void, resettable: boolean) => (
    <label style={{ display: "block", marginBottom: 6 }} title={title}>
      <span style={{ fontSize: 12 }}>{label}</span>
      {resettable && value !== undefined && <button onClick={() => onChange(undefined)} style={{ marginLeft: 6 }}>Reset</button>}
      <input type="color" aria-label={title} value={(value ?? start).toLowerCase()} onChange={(e) => onChange(e.target.value.toUpperCase())} style={{ display: "block" }} />
    </label>
  );
  const slider = (label: string, value: number, min: number, max: number, step: number, unit: string, onChange: (v: number) => void) => (
    <label style={{ display: "block", marginBottom: 6 }}>
      <span style={{ fontSize: 12 }}>{label}</span> <span style={{ fontSize: 11 }}>{value}{unit}</span>
      <input type="range" aria-label={label} min={min} max={max} step={step} value={value} onChange={(e) => onChange(Number(e.target.value))} style={{ width: "100%" }} />
    </label>
  );
  const align = (label: string, options: [string, string][], value: string, key: "hAlign" | "vAlign") => (
    <div role="group" aria-label={label} style={{ marginBottom: 6 }}>
      <div style={{ fontSize: 12 }}>{label}</div>
      {options.map(([v, title]) => (
        <button key={v} title={title} aria-label={title} aria-pressed={value === v} onMouseDown={keepFocus} onClick={() => setField(key, v as never)}>{v}</button>
      ))}
    </div>
  );

  return (
    <ModalFrame
      open={p.open}
      onClose={close}
      fullScreen
      layer={110}
      noDescription
      cardProps={{ "data-slide-editor": "" }}
      title="Edit Slide"
      subtitle="Live preview — what you see is exactly what projects"
      badge={dirty && <span style={{ fontSize: 10, padding: "1px 6px", background: "var(--warning)", color: "#000" }}>Unsaved changes</span>}
      closeLabel="Close (Esc)"
      footer={
        <>
          <button disabled={!hasOverrides} title={hasOverrides ? "Clear every style override" : "Nothing to reset"} onClick={() => setO({})}>Reset styling</button>
          <span style={{ flex: 1 }} />
          <button onClick={close}>Cancel</button>
          <button disabled={!dirty} title={dirty ? "Save changes" : "No changes to save"} onClick={save}>{dirty ? "Save changes" : "Saved"}</button>
        </>
      }
    >
      <div style={{ flex: 1, display: "flex", minHeight: 0 }}>
        <div ref={area} style={{ flex: 1, padding: 16, position: "relative", overflow: "hidden", display: "flex", alignItems: "center", justifyContent: "center" }}>
          <div style={{ width: 1920 * scale, height: 1080 * scale, position: "relative" }}>
            <div
              data-canvas=""
              style={{
                width: 1920, height: 1080, transform: `scale(${scale})`, transformOrigin: "top left", position: "absolute", overflow: "hidden",
                background: style.backgroundColor || "#000000",
                backgroundImage: !p.bgVideo && p.bgImage ? `url("${p.bgImage}")` : undefined, backgroundSize: "cover",
              }}
            >
              {p.bgVideo && <video src={p.bgVideo} muted loop autoPlay style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "cover" }} />}
              <div style={{ position: "absolute", inset: 0, padding: 80, ...placement.container }}>
                <div
                  ref={attachBox}
                  data-slide-text=""
                  contentEditable
                  suppressContentEditableWarning
                  onInput={changed}
                  onKeyDown={onKeyDown}
                  onPaste={(e) => {
                    if (!face.plainPaste) return;
                    e.preventDefault();
                    document.execCommand("insertText", false, e.clipboardData.getData("text/plain"));
                    changed();
                  }}
                  style={slideTextStyle(style, o, face, html)}
                />
                {face.reference && p.bibleReference && (
                  <div data-reference="" style={face.reference(style, html, o)}>
                    {p.bibleReference}
                  </div>
                )}
              </div>
            </div>
          </div>
          <span style={{ position: "absolute", right: 8, bottom: 8, fontSize: 10, color: "var(--muted-foreground)" }}>1920 × 1080 · {Math.round(scale * 100)}%</span>
        </div>
        <aside style={{ width: 340, borderLeft: "1px solid var(--border)", padding: 12, overflow: "auto", background: "var(--panel)" }}>
          <div style={{ display: "flex", alignItems: "center" }}>
            <strong style={{ flex: 1 }}>Formatting</strong>
            <button title="Undo (Cmd+Z)" onMouseDown={keepFocus} onClick={() => exec("undo")}><Undo2 size={12} /></button>
            <button title="Redo (Cmd+Shift+Z)" onMouseDown={keepFocus} onClick={() => exec("redo")}><Redo2 size={12} /></button>
          </div>
          <Section title="Font">
            <label style={{ display: "block", marginBottom: 6 }}>
              <span style={{ fontSize: 12 }}>Typeface</span>
              <select aria-label="Typeface" defaultValue="" onChange={(e) => e.target.value && exec("fontName", e.target.value)} style={{ width: "100%" }}>
                <option value="" disabled>—</option>
                <optgroup label="System Fonts">
                  {FONTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
                </optgroup>
                {fonts.length > 0 && (
                  <optgroup label="Custom Fonts">
                    {fonts.map((f) => <option key={f.path} value={f.name}>{f.name}</option>)}
                  </optgroup>
                )}
              </select>
            </label>
            <div style={{ marginBottom: 6 }}>
              <div style={{ fontSize: 12 }}>Size</div>
              <button aria-label="Smaller" onMouseDown={keepFocus} onClick={() => setField("fontSize", sizeDown(o.fontSize))}>−</button>
              <input aria-label="Size" value={size} onChange={(e) => setField("fontSize", typedSize(e.target.value))} style={{ width: 60 }} />
              <button aria-label="Larger" onMouseDown={keepFocus} onClick={() => setField("fontSize", sizeUp(o.fontSize))}>+</button>
            </div>
            <label style={{ display: "block", marginBottom: 6 }}>
              <span style={{ fontSize: 12 }}>Weight</span>
              <select aria-label="Weight" value={o.fontWeight ?? 800} onChange={(e) => setField("fontWeight", Number(e.target.value))} style={{ width: "100%" }}>
                {WEIGHTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
              </select>
            </label>
            <div style={{ marginBottom: 6 }}>
              <div style={{ fontSize: 12 }}>Style</div>
              <button title="Bold" onMouseDown={keepFocus} onClick={() => exec("bold")}><b>B</b></button>
              <button title="Italic" onMouseDown={keepFocus} onClick={() => exec("italic")}><i>I</i></button>
              <button title="Underline" onMouseDown={keepFocus} onClick={() => exec("underline")}><u>U</u></button>
              <button title="Toggle UPPERCASE / lowercase" onMouseDown={keepFocus} onClick={toggleCase}>Aa</button>
              {face.numbering && <button title="Toggle Numbering (1. 2. 3.)" onMouseDown={keepFocus} onClick={toggleNumbering}>1.</button>}
            </div>
            <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Selected text</div>
            {colour("Color", "Color of the highlighted text", selColor, "#FFFFFF", (v) => { setSelColor(v ?? "#FFFFFF"); exec("foreColor", v); }, false)}
            {colour("Highlight", "Highlight behind the selected text", selHighlight, "#FFFF00", (v) => {
              setSelHighlight(v ?? "#FFFF00");
              box.current?.focus();
              if (!document.execCommand("hiliteColor", false, v)) document.execCommand("backColor", false, v);
              changed();
            }, false)}
            <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Whole slide</div>
            {colour("Text color", "Text color for the entire slide", o.fontColor, style.fontColor || "#FFFFFF", (v) => setField("fontColor", v), false)}
            {colour("Highlight", "Highlight behind the entire slide", o.highlightColor, "#FFFF00", (v) => setField("highlightColor", v), true)}
          </Section>
          <Section title="Paragraph">
            {align("Horizontal align", [["left", "Align left"], ["center", "Align center"], ["right", "Align right"]], o.hAlign ?? style.hAlign ?? "center", "hAlign")}
            {align("Vertical align", [["top", "Align top"], ["middle", "Align middle"], ["bottom", "Align bottom"]], vAlign, "vAlign")}
            {slider("Line spacing", o.lineHeight ?? 1.1, 0.8, 3, 0.1, "×", (v) => setField("lineHeight", v))}
          </Section>
          <Section title="Other">
            <div style={{ fontSize: 11, color: "var(--muted-foreground)" }}>Shadow &amp; outline</div>
            {slider("Shadow intensity", o.shadowIntensity ?? style.shadowIntensity ?? 100, 0, 100, 1, "%", (v) => setField("shadowIntensity", v))}
            {colour("Shadow color", "Shadow color", o.shadowColor, style.shadowColor || "#000000", (v) => setField("shadowColor", v), true)}
            {slider("Outline width", o.outlineWidth ?? style.outlineWidth ?? 0, 0, 10, 1, "px", (v) => setField("outlineWidth", v))}
            {colour("Outline color", "Outline color", o.outlineColor, style.outlineColor || "#000000", (v) => setField("outlineColor", v), true)}
          </Section>
        </aside>
      </div>
    </ModalFrame>
  );
}

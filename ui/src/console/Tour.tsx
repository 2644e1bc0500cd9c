// The first-start tour over the console and the about dialog.
import { useEffect, useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import * as Dialog from "@radix-ui/react-dialog";
import { BookOpen, Gamepad2, Mic, MonitorPlay, PenSquare, Settings, X } from "lucide-react";
import { ipc } from "../bridge";
import { settingsService } from "../settings/SettingsService";
import { TOUR_KEY } from "../settings/SettingsService";
import { findTheme, textOnPrimary, THEME_STORAGE_KEY } from "../settings/themes";
import { APP_VERSION } from "../core/version";
import { consoleCommands } from "../core/consoleCommands";

export const TOUR_STEPS = [
  { title: "Your Library", text: "Access songs, scripture versions, presentations, and background media in the left sidebar.", accent: "#3b82f6", pos: { top: "7rem", left: 320 }, pointer: "left", Icon: BookOpen },
  { title: "Pro Slide Editor", text: "Edit, arrange, and preview your active slides, typography, and backgrounds in the central editor.", accent: "#6366f1", pos: { bottom: "4rem", centre: true }, pointer: "up", Icon: PenSquare },
  { title: "Live Monitor", text: "Monitor your live projector output, confidence display, and mobile streams in real time.", accent: "#f59e0b", pos: { top: "6rem", centre: true }, pointer: "up", Icon: MonitorPlay },
  // These two describe one control each: the card points at it wherever the layout put it.
  { title: "Voice AI & Sync", text: "Real-time speech recognition detects Bible verses and displays them automatically.", accent: "#f43f5e", pos: { bottom: "3.5rem", centre: true }, pointer: "down", Icon: Mic, target: ".kivo-voice-status-btn" },
  { title: "Interactive Games", text: "Engage youth and congregation members with live Bible trivia and interactive games.", accent: "#10b981", pos: { top: "5rem", left: 460 }, pointer: "up", Icon: Gamepad2, target: '.kivo-header-tab[data-tab="games"]' },
  { title: "System Settings", text: "Configure display outputs, themes, speech engine API keys, and operator preferences.", accent: "#06b6d4", pos: { top: "6rem", right: "1rem" }, pointer: "top-right", Icon: Settings },
] as const;

const CARD_WIDTH = 270;
/** Space between the arrow's tip and the control it points at, and the least margin to the window's edges. */
const ANCHOR_GAP = 14;
const EDGE = 8;

/** Where a card pointing up or down at a control goes: beside it, its arrow over the control's middle. */
export interface TourAnchor {
  left: number;
  top?: number;
  bottom?: number;
  /** The arrow's distance from the card's left edge. */
  arrowX: number;
}

export function anchorCard(
  target: { left: number; top: number; right: number; bottom: number } | null,
  pointer: string,
  view: { width: number; height: number },
): TourAnchor | null {
  if (!target || (pointer !== "up" && pointer !== "down")) return null;
  const mid = (target.left + target.right) / 2;
  const left = Math.min(Math.max(mid - CARD_WIDTH / 2, EDGE), Math.max(EDGE, view.width - CARD_WIDTH - EDGE));
  const arrowX = Math.min(Math.max(mid - left, 18), CARD_WIDTH - 18);
  return pointer === "up" ? { left, top: target.bottom + ANCHOR_GAP, arrowX } : { left, bottom: view.height - target.top + ANCHOR_GAP, arrowX };
}

/** The card's place for a step that names a control, measured again when the window changes size. */
function useAnchor(target: string | undefined, pointer: string, open: boolean): TourAnchor | null {
  const [anchor, setAnchor] = useState<TourAnchor | null>(null);
  useLayoutEffect(() => {
    if (!open || !target) {
      setAnchor(null);
      return;
    }
    const measure = () => {
      const el = document.querySelector(target);
      const r = el?.getBoundingClientRect();
      const shown = r && r.width > 0 && r.height > 0 ? r : null;
      setAnchor(anchorCard(shown, pointer, { width: window.innerWidth, height: window.innerHeight }));
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [target, pointer, open]);
  return anchor;
}

export interface OnboardingTourProps {
  open: boolean;
  onClose(): void;
  onFinish(): void;
}

export function OnboardingTour({ open, onClose, onFinish }: OnboardingTourProps) {
  const [step, setStep] = useState(0);
  useEffect(() => {
    if (open) setStep(0);
  }, [open]);
  const finish = () => {
    try {
      window.localStorage.setItem(TOUR_KEY, "true");
    } catch {
      // The settings service keeps the record as well.
    }
    settingsService.setTourCompleted().catch((e) => console.error("[Tour] Failed to record completion:", e));
    onFinish();
    onClose();
  };
  const next = () => (step === TOUR_STEPS.length - 1 ? finish() : setStep(step + 1));
  useEffect(() => {
    if (!open) return;
    const on = (e: KeyboardEvent) => {
      if (e.key === "Escape") finish();
      else if (e.key === "ArrowRight" || e.key === "Enter") next();
      else if (e.key === "ArrowLeft" && step > 0) setStep(step - 1);
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    window.addEventListener("keydown", on, true);
    return () => window.removeEventListener("keydown", on, true);
  });
  const s = TOUR_STEPS[step];
  const anchor = useAnchor((s as { target?: string }).target, s.pointer, open);
  if (!open) return null;
  const last = step === TOUR_STEPS.length - 1;
  const p = s.pos as { top?: string; bottom?: string; left?: number; right?: string; centre?: boolean };
  // A step that names a control sits by it; the others, and one whose control is not shown, keep their place.
  const place: React.CSSProperties = anchor
    ? { left: anchor.left, top: anchor.top, bottom: anchor.bottom }
    : { top: p.top, bottom: p.bottom, left: p.centre ? "50%" : p.left, right: p.right, transform: p.centre ? "translateX(-50%)" : undefined };
  const cardStyle: React.CSSProperties = {
    position: "fixed", width: CARD_WIDTH, ...place, background: "#0f141b", color: "#fff", borderRadius: 12, padding: 16,
    border: `1px solid ${s.accent}`,
  };
  return createPortal(
    <div className="kivo-tour" style={{ position: "fixed", inset: 0, zIndex: 10000 }}>
      <div className="kivo-tour-backdrop" onClick={finish} style={{ position: "absolute", inset: 0, background: "rgba(7,10,15,0.78)" }} />
      <button type="button" className="kivo-tour-exit" title="Exit Tour" onClick={finish} style={{ position: "absolute", top: 16, right: 16 }}>
        <X size={14} /> {last ? "START USING KIVO" : "SKIP TOUR"}
      </button>
      <div className="kivo-tour-card" role="dialog" aria-label={s.title} data-pointer={s.pointer} style={cardStyle}>
        <TourPointer side={s.pointer} accent={s.accent} arrowX={anchor?.arrowX} />
        <div className="kivo-tour-step">{`Step ${step + 1} of 6`}</div>
        <div style={{ display: "flex", gap: 4, margin: "8px 0" }}>
          {TOUR_STEPS.map((t, i) => (
            <button key={t.title} type="button" title={`Jump to step ${i + 1}: ${t.title}`} onClick={() => setStep(i)}
              style={{ height: 4, width: i === step ? 24 : 10, padding: 0, border: 0, background: i === step ? "#fff" : i < step ? "rgba(255,255,255,0.5)" : "rgba(255,255,255,0.15)" }} />
          ))}
        </div>
        <s.Icon size={20} color={s.accent} />
        <h3>{s.title}</h3>
        <p>{s.text}</p>
        <div style={{ display: "flex", gap: 8, justifyContent: "flex-end" }}>
          <button type="button" onClick={finish}>Skip</button>
          {step > 0 && <button type="button" title="Previous Step" onClick={() => setStep(step - 1)}>Back</button>}
          <button type="button" onClick={next}>{last ? "Start" : "Next"}</button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

const PING_KEYFRAMES = "@keyframes kivoTourPing { 75%, 100% { transform: scale(2.2); opacity: 0; } }";

// The two borders of the rotated square that form the tip on each side.
const ARROW_EDGES = (edge: string): Record<string, React.CSSProperties> => ({
  left: { borderLeft: edge, borderBottom: edge },
  up: { borderLeft: edge, borderTop: edge },
  down: { borderRight: edge, borderBottom: edge },
  "top-right": { borderLeft: edge, borderTop: edge },
});

/** The arrow on the card's side that faces the described area, with a pinging dot at its tip. */
function TourPointer({ side, accent, arrowX }: { side: string; accent: string; arrowX?: number }) {
  // The arrow sits in the middle of its side, or over the control the card points at.
  const at = (half: number) => (arrowX === undefined ? `calc(50% - ${half}px)` : arrowX - half);
  const place: Record<string, React.CSSProperties> = {
    left: { left: -7, top: 24, transform: "rotate(45deg)" },
    up: { top: -7, left: at(6), transform: "rotate(45deg)" },
    down: { bottom: -7, left: at(6), transform: "rotate(45deg)" },
    "top-right": { top: -7, right: 24, transform: "rotate(45deg)" },
  };
  const dot: Record<string, React.CSSProperties> = {
    left: { left: -22, top: 25 },
    up: { top: -22, left: at(5) },
    down: { bottom: -22, left: at(5) },
    "top-right": { top: -22, right: 25 },
  };
  const edge = `1px solid ${accent}`;
  const spot: React.CSSProperties = { position: "absolute", width: 10, height: 10, borderRadius: "50%", background: accent };
  return (
    <>
      <style>{PING_KEYFRAMES}</style>
      <span className="kivo-tour-arrow" aria-hidden style={{ position: "absolute", width: 12, height: 12, background: "#0f141b", ...ARROW_EDGES(edge)[side], ...place[side] }} />
      <span className="kivo-tour-ping" aria-hidden style={{ ...spot, ...dot[side] }}>
        <span style={{ ...spot, inset: 0, animation: "kivoTourPing 1.4s cubic-bezier(0, 0, 0.2, 1) 3" }} />
      </span>
    </>
  );
}

function currentThemeId(given?: string): string {
  if (given) return given;
  const attr = document.documentElement.getAttribute("data-theme");
  if (attr) return attr;
  try {
    return window.localStorage.getItem(THEME_STORAGE_KEY) || "default-dark";
  } catch {
    return "default-dark";
  }
}

export interface AboutDialogProps {
  open: boolean;
  onClose(): void;
  themeId?: string;
  version?: string;
  onSimulateUpdate?(kind: "flow"): void;
  /** An update check the operator started is still running. */
  checking?: boolean;
}

export type AboutStatus = "checking" | "not_checked" | "up_to_date" | "available" | "failed";

/** The status tile: what the core's last update check found, in words and colour. */
export const ABOUT_STATUS: Record<AboutStatus, { text: string; color: string }> = {
  checking: { text: "CHECKING…", color: "#3b82f6" },
  not_checked: { text: "NOT CHECKED", color: "#9ca3af" },
  up_to_date: { text: "UP TO DATE", color: "#22c55e" },
  available: { text: "UPDATE AVAILABLE", color: "#f59e0b" },
  failed: { text: "CHECK FAILED", color: "#ef4444" },
};

/** The tile's status from the answer of `kivo_update_status` (anything unreadable: not checked). */
export function aboutStatus(reply: unknown, checking: boolean): { status: AboutStatus; version: string } {
  if (checking) return { status: "checking", version: "" };
  const r = reply && typeof reply === "object" ? (reply as { state?: unknown; version?: unknown }) : {};
  const status = typeof r.state === "string" && r.state in ABOUT_STATUS && r.state !== "checking" ? (r.state as AboutStatus) : "not_checked";
  return { status, version: status === "available" && typeof r.version === "string" ? r.version : "" };
}

// Above the console's monitors and the other dialogs of the shell.
const ABOUT_LAYER = 140;
/** How often the open dialog asks the core again what its last update check found. */
const ABOUT_REFRESH_MS = 2000;

export function AboutDialog({ open, onClose, themeId, onSimulateUpdate, checking = false }: AboutDialogProps) {
  const [version, setVersion] = useState(APP_VERSION);
  const [lastCheck, setLastCheck] = useState<unknown>(null);
  const [attrTheme, setAttrTheme] = useState(() => currentThemeId(themeId));
  useEffect(() => {
    const obs = new MutationObserver(() => setAttrTheme(currentThemeId(themeId)));
    obs.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    setAttrTheme(currentThemeId(themeId));
    return () => obs.disconnect();
  }, [themeId]);
  useEffect(() => {
    if (!open) return;
    const bridge = ipc();
    bridge?.kivo_get_app_version().then((v) => { if (v) setVersion(v); }, () => {});
    let current = true;
    // A failed answer keeps what the tile showed.
    const ask = () => bridge?.kivo_update_status().then((r) => current && setLastCheck(r), () => {});
    void ask();
    // A check the console did not start (the core's background checks) announces nothing when it
    // ends: while open, the tile asks again, so it never says "not checked" after a check failed.
    const timer = window.setInterval(() => void ask(), ABOUT_REFRESH_MS);
    return () => {
      current = false;
      window.clearInterval(timer);
    };
  }, [open, checking]);
  const check = aboutStatus(lastCheck, checking);
  const tile = ABOUT_STATUS[check.status];
  const theme = findTheme(attrTheme);
  const primary = theme.colors.primary;
  // Text that reads on the primary colour (black on a light one), with a glow to match.
  const light = textOnPrimary(theme.id) === "#000000";
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) onClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", zIndex: ABOUT_LAYER }} />
        <Dialog.Content className="kivo-about" style={{ position: "fixed", top: "50%", left: "50%", transform: "translate(-50%,-50%)", width: 380, background: "#0f0f10", color: "#fff", borderRadius: 16, padding: 24, zIndex: ABOUT_LAYER + 1 }}>
          <Dialog.Title style={{ position: "absolute", width: 1, height: 1, overflow: "hidden" }}>About Kivodex</Dialog.Title>
          <Dialog.Description style={{ position: "absolute", width: 1, height: 1, overflow: "hidden" }}>Legal and version information for the Kivodex platform.</Dialog.Description>
          <div style={{ textAlign: "center", boxShadow: `0 0 60px ${primary}33` }}><strong>KIVODEX</strong></div>
          <div style={{ display: "flex", gap: 8, margin: "16px 0" }}>
            <div className="kivo-about-tile"><div>Architecture</div><div>{`Build ${version}`}</div></div>
            <div className="kivo-about-tile" data-status={check.status}>
              <div>Status</div>
              <div style={{ color: tile.color }}>{tile.text}</div>
              {check.version && <div style={{ fontSize: 11, opacity: 0.7 }}>{`v${check.version.replace(/^v/, "")}`}</div>}
            </div>
          </div>
          <div style={{ display: "flex", gap: 8 }}>
            <button type="button" onClick={() => { onClose(); consoleCommands.request({ kind: "check-updates" }); }}>Check Updates</button>
            <button type="button" onClick={() => { onClose(); onSimulateUpdate?.("flow"); }}>Simulate Modal</button>
          </div>
          <button type="button" onClick={onClose} style={{ width: "100%", marginTop: 12, background: primary, color: light ? "#000" : "#fff", boxShadow: light ? "0 0 20px #fff" : `0 0 20px ${primary}33` }}>ACKNOWLEDGE</button>
          <div style={{ display: "flex", gap: 8, justifyContent: "center", marginTop: 8 }}>
            <button type="button">Terms of Service</button>
            <button type="button">Privacy Policy</button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

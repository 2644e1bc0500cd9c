// The console's browser: a tab strip, an address bar, the viewport the native tab window covers,
// and a status line. The pages themselves live in native windows of the core.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { ArrowLeft, ArrowRight, Globe, Plus, RotateCw, X } from "lucide-react";
import { ipc } from "../../bridge";
import { takeKey } from "../../core/keys";
import { BrowserController, measureElement, type BrowserBridge } from "./controller";
import { POLL_MS, tabLabel, uiZoom } from "./tabs";

export interface BrowserPanelProps {
  onUrlChange?: (url: string) => void;
  onExit?: () => void;
  onSelectItem?: (id: string) => void;
  /** The command bridge; the page's own when not given. */
  bridge?: BrowserBridge;
}

function pageBridge(): BrowserBridge | undefined {
  const r = ipc();
  return r ?? undefined;
}

export function BrowserPanel(props: BrowserPanelProps) {
  const bridge = props.bridge ?? pageBridge();
  if (!bridge) return <div className="kivo-panel-placeholder" style={{ flex: 1 }}>The browser is not available yet: this page runs without the Kivodex core.</div>;
  return <BrowserView {...props} bridge={bridge} />;
}

function BrowserView({ bridge, onUrlChange, onExit, onSelectItem }: BrowserPanelProps & { bridge: BrowserBridge }) {
  const cbs = useRef({ onUrlChange, onSelectItem });
  cbs.current = { onUrlChange, onSelectItem };
  const ctl = useMemo(
    () => new BrowserController({
      bridge,
      storage: typeof localStorage === "undefined" ? undefined : localStorage,
      onUrlChange: (u) => cbs.current.onUrlChange?.(u),
      onSelectItem: (id) => cbs.current.onSelectItem?.(id),
    }),
    [bridge],
  );
  useSyncExternalStore((fn) => ctl.subscribe(fn), () => ctl.state);
  const address = useSyncExternalStore((fn) => ctl.subscribe(fn), () => ctl.address);
  const viewport = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    ctl.measure = () => measureElement(viewport.current, () => uiZoom());
    ctl.mount();
    let frame = 0;
    const follow = () => {
      if (frame) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = 0;
        ctl.follow();
      });
    };
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(follow);
    if (viewport.current) ro?.observe(viewport.current);
    const onScroll = (e: Event) => {
      const t = e.target;
      if (!(t instanceof Element) || t.contains(viewport.current)) follow();
    };
    const onVisibility = () => (document.visibilityState === "hidden" ? ctl.hide() : ctl.follow());
    const poll = setInterval(() => {
      if (document.visibilityState !== "hidden") ctl.follow();
    }, POLL_MS);
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      if (!mod && e.key !== "F5") return;
      const k = e.key.toLowerCase();
      const act = (fn: () => void) => {
        // The browser's key, not the console's shortcut on the same key (Ctrl+L is also the lower third's).
        takeKey(e);
        e.preventDefault();
        fn();
      };
      if (k === "r" || e.key === "F5") act(() => ctl.command("browser_reload"));
      else if (k === "l") act(() => {
        const el = document.querySelector<HTMLInputElement>("[data-kivo-omnibox]");
        el?.focus();
        el?.select();
      });
      else if (k === "t") act(() => ctl.newTab());
      else if (k === "w") act(() => ctl.close(ctl.active()?.id ?? ""));
      else if (k === "[" || k === "arrowleft") act(() => ctl.command("browser_go_back"));
      else if (k === "]" || k === "arrowright") act(() => ctl.command("browser_go_forward"));
    };
    window.addEventListener("resize", follow);
    window.addEventListener("scroll", onScroll, true);
    document.addEventListener("visibilitychange", onVisibility);
    // In the capture phase: the browser has its keys before the console's shortcuts look at them.
    window.addEventListener("keydown", onKey, true);
    return () => {
      ro?.disconnect();
      if (frame) cancelAnimationFrame(frame);
      clearInterval(poll);
      window.removeEventListener("resize", follow);
      window.removeEventListener("scroll", onScroll, true);
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("keydown", onKey, true);
      ctl.unmount();
    };
  }, [ctl]);

  const active = ctl.active();
  const loading = !!active?.isLoading;
  return (
    <div className="kivo-browser" data-panel="browser" style={{ display: "flex", flexDirection: "column", flex: 1, height: "100%", minHeight: 0 }}>
      <div className="kivo-browser-tabs" style={{ display: "flex", alignItems: "flex-end", gap: 2, paddingTop: onExit ? 8 : 0 }}>
        {ctl.state.tabs.map((t) => (
          <div key={t.id} role="tab" aria-selected={t.id === active?.id} data-tab-id={t.id} className="kivo-browser-tab"
            onClick={() => ctl.select(t.id)}
            style={{ minWidth: 120, maxWidth: 200, height: 36, display: "flex", alignItems: "center", gap: 6, padding: "0 8px",
              background: t.id === active?.id ? "var(--card, #222)" : "transparent", cursor: "pointer" }}>
            {t.favicon ? <img src={t.favicon} alt="" width={14} height={14} onError={(e) => ((e.target as HTMLImageElement).style.display = "none")} /> : <Globe size={14} />}
            <span style={{ flex: 1, overflow: "hidden", whiteSpace: "nowrap", textOverflow: "ellipsis" }}>{tabLabel(t)}</span>
            <button type="button" className="kivo-browser-tab-close" aria-label="Close tab" onClick={(e) => { e.stopPropagation(); ctl.close(t.id); }}><X size={12} /></button>
          </div>
        ))}
        <button type="button" aria-label="New Tab" onClick={() => ctl.newTab()}><Plus size={14} /></button>
        <span style={{ flex: 1 }} />
        {onExit && <button type="button" title="Exit Browse Mode" onClick={onExit}>Exit</button>}
      </div>
      <div className="kivo-browser-address" style={{ display: "flex", alignItems: "center", gap: 4, padding: 4, position: "relative" }}>
        <button type="button" title="Go Back" disabled={!active?.canGoBack} style={{ opacity: active?.canGoBack ? 1 : 0.4 }} onClick={() => ctl.command("browser_go_back")}><ArrowLeft size={14} /></button>
        <button type="button" title="Go Forward" disabled={!active?.canGoForward} style={{ opacity: active?.canGoForward ? 1 : 0.4 }} onClick={() => ctl.command("browser_go_forward")}><ArrowRight size={14} /></button>
        <button type="button" title="Reload" onClick={() => ctl.command("browser_reload")}><RotateCw size={14} /></button>
        <input ref={input} data-kivo-omnibox="" value={address} placeholder="Search or enter URL" spellCheck={false} autoCapitalize="off" autoCorrect="off"
          style={{ flex: 1 }} onChange={(e) => ctl.setAddress(e.target.value)}
          onKeyDown={(e) => { if (e.key === "Enter") ctl.submit(); }} />
        <span aria-hidden style={{ position: "absolute", left: 0, bottom: 0, height: 2, width: loading ? "70%" : "100%", background: loading ? "var(--primary, #3b82f6)" : "transparent", transition: "width 500ms" }} />
      </div>
      <div ref={viewport} className="kivo-browser-viewport" style={{ flex: 1, background: "#fff", display: "flex", alignItems: "center", justifyContent: "center", minHeight: 0 }}>
        <Globe size={48} style={{ opacity: 0.1 }} className="animate-pulse" />
      </div>
      <div className="kivo-browser-status" style={{ display: "flex", justifyContent: "space-between", fontSize: 11, padding: "2px 8px" }}>
        <span>{loading ? "⚡ Engine: Resolving..." : "✔ Engine: Native Accelerated"}</span>
        <span>Session: persist:kivo</span>
      </div>
    </div>
  );
}

import { StrictMode, type ComponentType } from "react";
import { createRoot, type Root } from "react-dom/client";
import { ipc } from "../bridge";
import { ConfirmProvider } from "./ConfirmProvider";
import { DisplayDensityProvider } from "./DisplayDensityProvider";
import { ErrorBoundary } from "./ErrorBoundary";

declare global {
  interface Window {
    __kivoRoot?: Root;
  }
}

const isOutputPage = (win: Window) => win.location.hash.startsWith("#projection");

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    const nonText = ["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"];
    return !nonText.includes(target.type);
  }
  return !!target.closest("[contenteditable]:not([contenteditable='false'])") ||
    (target instanceof HTMLElement && target.isContentEditable);
}

export function checkBridge(): boolean {
  if (ipc()) {
    console.log("[Main] %cSUCCESS: Kivo IPC bridge verified.", "color: #00ff00");
    return true;
  }
  console.warn("[Main] %cWARNING: Kivo IPC bridge not detected on start.", "color: #ffaa44");
  return false;
}

/** The browser's context menu only where text is edited. */
export function installContextMenuGuard(win: Window): void {
  win.addEventListener("contextmenu", (e) => {
    if (!isEditable(e.target)) e.preventDefault();
  });
}

/** Output windows cannot be reloaded from the keyboard. */
export function installReloadGuard(win: Window): void {
  if (!isOutputPage(win)) return;
  win.addEventListener(
    "keydown",
    (e) => {
      const reload = e.key === "F5" || ((e.ctrlKey || e.metaKey) && (e.key === "r" || e.key === "R"));
      if (!reload) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    },
    true,
  );
}

/** The render root of the page, kept on the window so a second evaluation reuses it. */
export function renderRoot(win: Window): Root | null {
  if (win.__kivoRoot) return win.__kivoRoot;
  const el = win.document.getElementById("root");
  if (!el) return null;
  win.__kivoRoot = createRoot(el);
  return win.__kivoRoot;
}

/** Starts the page: guards, then the tree with the application's root component. */
export function startPage(App: ComponentType, win: Window = window): Root | null {
  checkBridge();
  installContextMenuGuard(win);
  installReloadGuard(win);
  const root = renderRoot(win);
  root?.render(
    <StrictMode>
      <ErrorBoundary>
        <DisplayDensityProvider>
          <ConfirmProvider>
            <App />
          </ConfirmProvider>
        </DisplayDensityProvider>
      </ErrorBoundary>
    </StrictMode>,
  );
  return root;
}

import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { checkBridge, installContextMenuGuard, installReloadGuard, startPage } from "./bootstrap";
import { installShims } from "./shims";

afterEach(cleanup);

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  window.location.hash = "";
});

describe("shims", () => {
  it("adds what the page lacks and keeps what it has", async () => {
    const P = Promise as unknown as Record<string, unknown>;
    const U = URL as unknown as Record<string, unknown>;
    const saved = { try: P.try, withResolvers: P.withResolvers, parse: U.parse };
    delete P.try;
    delete P.withResolvers;
    delete U.parse;
    const w = window as unknown as Record<string, unknown>;
    const hadProcess = "process" in w;
    installShims();
    try {
      await expect((Promise as any).try(() => 7)).resolves.toBe(7);
      await expect(
        (Promise as any).try(() => {
          throw new Error("x");
        }),
      ).rejects.toThrow("x");
      const { promise, resolve } = (Promise as any).withResolvers();
      resolve(3);
      await expect(promise).resolves.toBe(3);
      expect((URL as any).parse("/a", "https://h.test/b").href).toBe("https://h.test/a");
      expect((URL as any).parse("no base")).toBeNull();
      expect((new Uint8Array([0, 15, 255]) as any).toHex()).toBe("000fff");
      if (!hadProcess) expect(w.process).toEqual({ env: {}, versions: {}, platform: "browser" });
    } finally {
      Object.assign(P, { try: saved.try, withResolvers: saved.withResolvers });
      U.parse = saved.parse;
    }
  });

  it("refuses broken DOM removals and insertions with a warning", () => {
    installShims();
    const parent = document.createElement("div");
    const stranger = document.createElement("span");
    const child = document.createElement("b");
    parent.appendChild(child);
    expect(parent.removeChild(stranger)).toBe(stranger);
    expect(console.warn).toHaveBeenCalledWith("[DOM Guard] Prevented removeChild on non-child node:", stranger);
    const node = document.createElement("i");
    expect(parent.insertBefore(node, stranger)).toBe(node);
    expect(node.parentNode).toBeNull();
    expect(parent.insertBefore(node, child)).toBe(node);
    expect(parent.firstChild).toBe(node);
    expect(parent.removeChild(child)).toBe(child);
    expect(parent.childNodes).toHaveLength(1);
  });
});

describe("page start-up", () => {
  it("reports whether the bridge is present", () => {
    expect(checkBridge()).toBe(false);
    expect(console.warn).toHaveBeenCalledWith("[Main] %cWARNING: Kivo IPC bridge not detected on start.", "color: #ffaa44");
    installBridge(window, new FakeHost());
    expect(checkBridge()).toBe(true);
    expect(console.log).toHaveBeenCalledWith("[Main] %cSUCCESS: Kivo IPC bridge verified.", "color: #00ff00");
    for (const k of ["electron", "ipcRenderer", "__KIVO_PRELOAD_EXPOSED"] as const) delete window[k];
  });

  it("keeps the context menu for text fields only", () => {
    const target = new EventTarget() as Window;
    const w = Object.assign(target, { location: window.location });
    installContextMenuGuard(w);
    document.body.innerHTML = `<p id="p">x</p><input id="t"><input id="c" type="checkbox"><textarea id="a"></textarea><div contenteditable="true"><span id="e">y</span></div>`;
    const menu = (id: string) => {
      const ev = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      Object.defineProperty(ev, "target", { value: document.getElementById(id) });
      target.dispatchEvent(ev);
      return ev.defaultPrevented;
    };
    expect(menu("p")).toBe(true);
    expect(menu("c")).toBe(true);
    expect(menu("t")).toBe(false);
    expect(menu("a")).toBe(false);
    expect(menu("e")).toBe(false);
  });

  it("swallows reload keys on output pages only", () => {
    const press = (w: Window, init: KeyboardEventInit) => {
      const seen = vi.fn();
      w.addEventListener("keydown", seen);
      const ev = new KeyboardEvent("keydown", { cancelable: true, ...init });
      w.dispatchEvent(ev);
      return { prevented: ev.defaultPrevented, seen: seen.mock.calls.length };
    };
    const page = (hash: string) => {
      const w = new EventTarget() as Window;
      Object.defineProperty(w, "location", { value: { hash } });
      installReloadGuard(w);
      return w;
    };
    const out = page("#projection?type=main");
    expect(press(out, { key: "F5" })).toEqual({ prevented: true, seen: 0 });
    expect(press(out, { key: "r", ctrlKey: true })).toEqual({ prevented: true, seen: 0 });
    expect(press(out, { key: "R", metaKey: true })).toEqual({ prevented: true, seen: 0 });
    expect(press(out, { key: "r" })).toEqual({ prevented: false, seen: 1 });
    expect(press(page(""), { key: "F5" })).toEqual({ prevented: false, seen: 1 });
  });

  it("renders the tree into #root and reuses the stored root on a second start", async () => {
    document.body.innerHTML = `<div id="root"></div>`;
    const App = () => <p>first</p>;
    let root: ReturnType<typeof startPage>;
    await act(async () => {
      root = startPage(App);
    });
    expect(screen.getByText("first")).toBeTruthy();
    expect(window.__kivoRoot).toBe(root!);
    const Again = () => <p>second</p>;
    await act(async () => {
      expect(startPage(Again)).toBe(root);
    });
    expect(screen.queryByText("first")).toBeNull();
    expect(screen.getByText("second")).toBeTruthy();
    // The density provider runs in the tree.
    expect(document.documentElement.getAttribute("data-density")).not.toBeNull();
    act(() => root!.unmount());
    delete window.__kivoRoot;
  });
});

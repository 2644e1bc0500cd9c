import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createLiveModel } from "../live/model";
import { createMemoryServices, MemoryBible } from "../live/test/services";
import { SpeakerMessages } from "../remote/speakerMessages";
import { ConsoleStore } from "./consoleState";
import { draggedWidth, Shell, showsSubPanel, subPanelKind } from "./Shell";
import { slideEditInput } from "./panels";
import { panelLimits } from "./tabs";
import { LIBRARY_TABS } from "./tabs";

afterEach(cleanup);

function shell(dialogs?: ReactNode, services = createMemoryServices()) {
  const model = createLiveModel(services);
  const store = new ConsoleStore();
  const messages = new SpeakerMessages();
  const view = render(
    <Shell model={model} store={store} messages={messages} headerOrder={LIBRARY_TABS.map((t) => t.id)} onHeaderOrder={() => {}} dialogs={dialogs} />,
  );
  const q = (sel: string) => view.container.querySelector(sel) as HTMLElement | null;
  return { model, store, messages, view, q };
}

describe("status bar messages", () => {
  it.each([
    [0, null],
    [7, "7"],
    [99, "99"],
    [100, "99+"],
    [250, "99+"],
  ])("%i unread show badge %s", (n, badge) => {
    const { messages, q } = shell();
    act(() => { for (let i = 0; i < n; i++) messages.add({ text: `m${i}` }); });
    expect(q(".kivo-unread-badge")?.textContent ?? null).toBe(badge);
    expect(q(".kivo-messages-btn")?.hasAttribute("data-unread")).toBe(n > 0);
  });

  it("opening the overlay reads the messages; it opens beside the open right panel", () => {
    const { messages, q } = shell();
    act(() => { messages.add({ text: "Five minutes left" }); });
    fireEvent.click(q(".kivo-messages-btn")!);
    const overlay = q("[data-overlay-panel]")!;
    expect(overlay.textContent).toContain("Five minutes left");
    expect(q(".kivo-unread-badge")).toBeNull();
    // The right panel (280 px, clamped to 272 at the default 1360 px width) covers the right edge.
    expect(overlay.style.right).toBe(`${8 + 272}px`);
  });
});

describe("outside-press rule", () => {
  it("a press on a toggle, inside a panel or on a dialog layer keeps both open; a press elsewhere closes both", async () => {
    const { messages, q } = shell(<div className="dialog-layer">dialog</div>);
    const messagesButton = q(".kivo-messages-btn")!;
    fireEvent.mouseDown(messagesButton);
    fireEvent.click(messagesButton);
    expect(messages.getView().open).toBe(true);
    expect(q(".kivo-right-panel")).not.toBeNull();

    for (const inside of [q("[data-overlay-panel]")!, q(".kivo-right-panel")!, q("[title='Toggle Right Panel']")!, q(".dialog-layer")!]) {
      fireEvent.mouseDown(inside);
      fireEvent.mouseUp(inside);
      await act(() => new Promise((r) => setTimeout(r, 0)));
      expect(messages.getView().open).toBe(true);
      expect(q(".kivo-right-panel")).not.toBeNull();
    }

    // The press closes both once it is released: until then the workspace keeps its place.
    fireEvent.mouseDown(q(".kivo-live-preview")!);
    expect(q(".kivo-right-panel")).not.toBeNull();
    expect(q(".kivo-workspace")!.style.marginRight).toBe(q(".kivo-right-panel")!.style.width);
    fireEvent.mouseUp(q(".kivo-live-preview")!);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(messages.getView().open).toBe(false);
    expect(q(".kivo-right-panel")).toBeNull();
    expect(q(".kivo-workspace")!.style.marginRight).toBe("0px");
  });

  it("with the right panel closed the overlay alone still closes on an outside press", async () => {
    const { messages, q } = shell();
    fireEvent.click(q("[title='Toggle Right Panel']")!);
    expect(q(".kivo-right-panel")).toBeNull();
    act(() => messages.toggleOpen());
    expect(q("[data-overlay-panel]")?.style.right).toBe("8px");
    fireEvent.mouseDown(q(".kivo-status-bar")!);
    fireEvent.mouseUp(q(".kivo-status-bar")!);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(messages.getView().open).toBe(false);
  });
});

describe("sub panel", () => {
  it.each([
    ["bookmarks", "John|3", "", "bible", true],
    ["bookmarks", "", "songs", "songs", false],
    ["bookmarks", "x", "notes", "notes", true],
    ["bookmarks", "x", "bible", "bookmarks", false],
    ["bible", "", "", "bible", true],
    ["songs", "", "", "songs", false],
    ["songs", "s1", "", "songs", true],
    ["powerpoint", "p1", "", "powerpoint", true],
    ["games", "g", "", "games", false],
    ["browser", "x", "", "browser", false],
  ])("tab %s, context %j, preview %j → %s (shown %s)", (tab, context, preview, kind, shown) => {
    expect(subPanelKind(tab, context, preview)).toBe(kind);
    expect(showsSubPanel(kind, context)).toBe(shown);
  });

  it("the browser tab hides the library panel and shows no sub panel", () => {
    const { model, q } = shell();
    act(() => model.selectTab("browser"));
    expect(q(".kivo-left-panel")).toBeNull();
    expect(q(".kivo-sub-panel")).toBeNull();
  });
});

describe("panel resizing", () => {
  it.each([
    // stored, delta, width → stored after the drag
    [300, 50, 1000, 240],
    [300, -100, 1000, 180],
    // The drag starts from the drawn width, not from the stored one.
    [300, -30, 1000, 210],
    [280, 50, 2000, 330],
  ])("left panel stored %i dragged %i at %i px → %i", (stored, delta, width, expected) => {
    expect(draggedWidth(stored, delta, panelLimits(width).left)).toBe(expected);
  });

  it("dragging the right panel's left edge to the right narrows it; the left panel's right edge widens it", () => {
    const { q } = shell();
    const right = () => q(".kivo-right-panel")!;
    expect(right().style.width).toBe("272px");
    const handle = right().querySelector(".kivo-resize-handle")!;
    fireEvent.pointerDown(handle, { clientX: 1000, pointerId: 1 });
    fireEvent.pointerMove(handle, { clientX: 1020, pointerId: 1 });
    expect(right().style.width).toBe("252px");
    fireEvent.pointerUp(handle, { clientX: 1030, pointerId: 1 });
    expect(right().style.width).toBe("242px");
    expect(handle.hasAttribute("data-dragging")).toBe(false);

    const left = () => q(".kivo-left-panel")!;
    // 300 px stored, limits 245-326 at 1360 px.
    const edge = left().querySelector(".kivo-resize-handle")!;
    fireEvent.pointerDown(edge, { clientX: 300, pointerId: 2 });
    fireEvent.pointerUp(edge, { clientX: 400, pointerId: 2 });
    expect(left().style.width).toBe("326px");
  });
});

describe("status bar clock", () => {
  it("ticks as each second turns by replacing its text: a text node changed in place sets the engine's display link going", () => {
    vi.useFakeTimers({ now: new Date(2026, 0, 1, 9, 30, 0, 100), toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      const { q } = shell();
      const clock = q(".kivo-clock")!;
      const before = clock.textContent;
      const mutations = new MutationObserver(() => {});
      mutations.observe(clock, { subtree: true, characterData: true, childList: true });
      act(() => { vi.advanceTimersByTime(1000); });
      expect(clock.textContent).not.toBe(before);
      expect(clock.textContent).toMatch(/09:30:01/);
      const kinds = mutations.takeRecords().map((r) => r.type);
      expect(kinds).toContain("childList");
      expect(kinds).not.toContain("characterData");
      mutations.disconnect();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("output indicators", () => {
  it("light while their window is open, white in the monochrome theme", () => {
    const { model, q } = shell();
    act(() => model.setWindowStatus({ main: true, stage: true }));
    expect(q("[data-output='main'].kivo-output-indicator")?.getAttribute("data-lit")).toBe("main");
    expect(q("[data-output='stage'].kivo-output-indicator")?.getAttribute("data-lit")).toBe("stage");
    expect(q("[data-output='lowerthird'].kivo-output-indicator")?.hasAttribute("data-lit")).toBe(false);
    act(() => model.setSettings({ themeId: "kivo-monochrome" }));
    expect(q("[data-output='stage'].kivo-output-indicator")?.getAttribute("data-lit")).toBe("white");
    expect(q(".kivo-hub-btn[data-output='stage']")?.getAttribute("data-lit")).toBe("white");
  });
});

describe("right panel", () => {
  it("shows the link status, the address and the live events, newest first", () => {
    const { model, store, q } = shell();
    act(() => {
      store.set({ connection: "connected", phoneServer: { ip: "10.0.0.5", port: "8123" } });
      model.logLiveEvent("First", "one");
      model.logLiveEvent("Second", "two");
    });
    expect(q(".kivo-remote-status-text")?.getAttribute("data-status")).toBe("connected");
    expect([q(".kivo-remote-status-text")?.textContent, q(".kivo-remote-ip")?.textContent, q(".kivo-remote-port")?.textContent]).toEqual(["Connected", "10.0.0.5", "8123"]);
    const events = [...q(".kivo-live-events")!.querySelectorAll("li strong")].map((e) => e.textContent);
    expect(events).toEqual(["Second", "First"]);
  });
});

describe("voice mode", () => {
  it("the voice buttons enter it; Exit Voice Hub leaves it and the workspace with its library panel comes back", () => {
    const { store, q } = shell();
    const workspaceShown = () => q(".kivo-workspace")!.style.display !== "none";
    const exit = () => q(".kivo-voice-status-btn")!;
    expect(exit().textContent).toBe("Voice Mode");
    for (const enter of [() => q(".kivo-voice-btn")!, exit]) {
      fireEvent.click(enter());
      expect(store.getState().voice).toEqual({ on: true, hubFront: true, mic: false });
      expect(workspaceShown()).toBe(false);
      expect(q(".kivo-voice-hub")?.textContent).toContain("Voice Command Hub");
      expect(exit().textContent).toBe("Exit Voice Hub");
      fireEvent.click(exit());
      expect(store.getState().voice.on).toBe(false);
      expect(workspaceShown()).toBe(true);
      expect(q("#kivo-left-panel")).not.toBeNull();
      expect(q(".kivo-voice-hub")).toBeNull();
    }
    // The app bar's button moves the hub to the background and back; the hub's own buttons leave.
    fireEvent.click(q(".kivo-voice-btn")!);
    fireEvent.click(q(".kivo-voice-btn")!);
    expect(store.getState().voice).toEqual({ on: true, hubFront: false, mic: false });
    expect(workspaceShown()).toBe(true);
    fireEvent.click(q(".kivo-voice-btn")!);
    fireEvent.click([...q(".kivo-voice-hub")!.querySelectorAll("button")].find((b) => b.textContent === "EXIT VOICE MODE")!);
    expect(store.getState().voice.on).toBe(false);
  });
});

describe("slide editing from the preview", () => {
  it("Edit Style opens the slide editor on the preview's verse; saving keeps its overrides and text for the next go-live", async () => {
    const verse = { id: "KJV:John:3:16", version: "KJV", translation: "KJV", book: "John", chapter: 3, verse: 16, text: "For God so loved the world" };
    const { model, q } = shell(undefined, createMemoryServices({ bible: new MemoryBible([verse]) }));
    const edit = () => q(".kivo-edit-style") as HTMLButtonElement;
    expect(edit().disabled).toBe(true);
    await act(async () => {
      model.setSettings({ appSettings: { ...model.getSnapshot().appSettings, selectedBibleVersion: "KJV" } });
      await model.selectPreviewItem(verse.id, 16);
      await model.idle();
    });
    fireEvent.click(edit());
    const editor = document.querySelector("[data-slide-editor]")!;
    expect(editor.querySelector("[data-slide-text]")?.textContent).toBe("For God so loved the world");
    expect(editor.querySelector("[data-reference]")?.textContent).toContain("John 3:16");
    fireEvent.click(screen.getByLabelText("Larger"));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await act(() => model.idle());
    expect(document.querySelector("[data-slide-editor]")).toBeNull();
    expect(model.getSnapshot().previewOverrides).toEqual({ fontSize: 85 });
    expect(model.getSnapshot().previewOverrideText).toBe("For God so loved the world");
    // Reopened, the editor starts from what was saved.
    fireEvent.click(edit());
    expect((screen.getByLabelText("Size") as HTMLInputElement).value).toBe("85");
    fireEvent.click(screen.getByText("Cancel"));
    await act(() => model.goLive());
    expect(model.getSnapshot()).toEqual(expect.objectContaining({ liveOverrides: { fontSize: 85 }, liveOverrideText: "For God so loved the world" }));
  });

  it.each([
    ["a song at its slide", { type: "songs", song: { lyrics: ["one", "two"] }, slide: 1 }, "", "two", undefined],
    ["a note", { type: "notes", note: { content: "<p>Welcome</p>" } }, "", "<p>Welcome</p>", undefined],
    ["prepared override text", { type: "songs", song: { lyrics: ["one"] } }, "edited", "edited", undefined],
    ["a verse range", { type: "bible", verse: { book: "Psalms", chapter: 23, verse: 1, verseEnd: 3, text: "The Lord" } }, "", "The Lord", "Psalms 23:1-3"],
  ])("the editor's input for %s", (_n, content, overrideText, initial, reference) => {
    const input = slideEditInput({ previewResolvedContent: content as never, previewOverrideText: overrideText, previewSlide: 0, previewBgImage: "", previewBgVideo: "", appSettings: { defaultBgImage: "bg.png" } as never });
    expect(input).toEqual(expect.objectContaining({ contentType: content.type, initialContent: initial, bibleReference: reference, bgImage: "bg.png" }));
  });
});

describe("status bar clock", () => {
  it("shows the time each second without building a locale formatter per tick", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      vi.setSystemTime(new Date(2026, 0, 4, 21, 5, 7, 200));
      const { q } = shell();
      expect(q(".kivo-clock")?.textContent).toBe("09:05:07 PM");
      // Each formatter the engine builds keeps native memory until the collector runs: an idle
      // console ticking for hours must not build one a second.
      const built = [
        vi.spyOn(Intl, "DateTimeFormat"),
        vi.spyOn(Date.prototype, "toLocaleTimeString"),
        vi.spyOn(Date.prototype, "toLocaleString"),
        vi.spyOn(Date.prototype, "toLocaleDateString"),
      ];
      act(() => { vi.advanceTimersByTime(30_000); });
      expect(q(".kivo-clock")?.textContent).toBe("09:05:37 PM");
      expect(built.map((spy) => spy.mock.calls.length)).toEqual([0, 0, 0, 0]);
    } finally {
      vi.restoreAllMocks();
      vi.useRealTimers();
    }
  });
});

import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createLiveModel } from "../live/model";
import { createMemoryServices, MemoryBible } from "../live/services";
import type { LiveSnapshot } from "../live/types";
import { useLiveState as useSnapshot } from "../live/useLive";
import { dragOffsets, LivePanel, MonitorColumn, monitorLayout, perFrame, PreviewPanel, withOffsets } from "./monitors";

afterEach(cleanup);

describe("monitor column", () => {
  it.each([
    ["bible", true, true, null, false],
    ["songs", true, true, null, false],
    ["games", false, true, null, false],
    ["browser", true, false, "browser", true],
    ["media_player", true, false, null, false],
  ])("preview tab %s: live %s, preview %s, live tab %s, override dropped %s", (tab, live, preview, liveTab, drop) => {
    expect(monitorLayout(tab)).toEqual({ live, preview, liveTab, dropOverrideText: drop });
  });
});

describe("drag to reposition", () => {
  const size = { width: 400, height: 200 };
  it.each([
    ["4 px does nothing", { x: 0, y: 0 }, { dx: 4, dy: 0 }, null],
    ["just under the threshold on both axes", { x: 0, y: 0 }, { dx: 4, dy: 4 }, null],
    ["30% of the width to the right", { x: 0, y: 0 }, { dx: 120, dy: 0 }, { x: 30, y: 0 }],
    ["from a start offset", { x: 10, y: -5 }, { dx: 40, dy: 20 }, { x: 20, y: 5 }],
    ["past the edge clamps at 45", { x: 30, y: 0 }, { dx: 200, dy: -400 }, { x: 45, y: -45 }],
    ["kept to one decimal", { x: 0, y: 0 }, { dx: 7, dy: 0 }, { x: 1.8, y: 0 }],
  ])("%s", (_name, start, move, want) => {
    expect(dragOffsets(start, move, size)).toEqual(want);
  });

  it("songs keep their offsets in the song style; other kinds in the base style", () => {
    const style = { offsetY: 3, songStyle: { fontSize: 40 } };
    expect(withOffsets(style, "songs", 30, 0)).toEqual({ offsetY: 3, songStyle: { fontSize: 40, offsetX: 30, offsetY: 0 } });
    expect(withOffsets(style, "bible", 5, 6)).toEqual({ offsetX: 5, offsetY: 6, songStyle: { fontSize: 40 } });
  });

  it("a drag saves at most once per frame, with the latest offsets; release flushes", () => {
    const frames: (() => void)[] = [];
    const saved: number[] = [];
    const t = perFrame((x: number) => saved.push(x), (cb) => frames.push(cb), () => frames.pop());
    t.call(1);
    t.call(2);
    t.call(3);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(saved).toEqual([3]);
    t.call(4);
    t.flush();
    expect(saved).toEqual([3, 4]);
    expect(frames).toHaveLength(0);
  });
});

async function liveModel() {
  const verse = { id: "KJV:John:3:16", version: "KJV", translation: "KJV", book: "John", chapter: 3, verse: 16, text: "For God so loved the world" };
  const model = createLiveModel(createMemoryServices({ bible: new MemoryBible([verse]) }));
  await act(async () => {
    model.setSettings({ appSettings: { ...model.getSnapshot().appSettings, selectedBibleVersion: "KJV" } });
    await model.idle();
  });
  return { model, verse };
}

describe("live and preview monitors", () => {
  it("a verse shows in the preview, goes live, and blackout hides the preview but not the live monitor", async () => {
    const { model, verse } = await liveModel();
    const view = render(<Column model={model} />);
    const q = (sel: string) => view.container.querySelector(sel) as HTMLElement | null;
    const goLive = () => [...view.container.querySelectorAll("button")].find((b) => b.textContent === "Go Live")!;
    expect(goLive().disabled).toBe(true);

    await act(async () => {
      await model.selectPreviewItem(verse.id, 16);
      await model.idle();
    });
    expect(q(".kivo-preview-panel .kivo-output-text")?.textContent).toBe(verse.text);
    expect(q(".kivo-live-panel .kivo-output-text")).toBeNull();

    await act(async () => {
      fireEvent.click(goLive());
      await model.idle();
    });
    expect(q(".kivo-live-panel .kivo-output-text")?.textContent).toBe(verse.text);
    expect(q(".kivo-on-air")).not.toBeNull();

    await act(async () => fireEvent.click(view.getByTitle("Hide Everything")));
    expect(model.getSnapshot().isBlackout).toBe(true);
    expect(view.getByTitle("Hide Everything").textContent).toBe("BLACKOUT ON");
    expect(q(".kivo-preview-content")?.style.opacity).toBe("0");
    expect(q(".kivo-live-panel .kivo-output-text")?.textContent).toBe(verse.text);

    await act(async () => fireEvent.click(view.getByTitle("Hide Text, Keep Background")));
    expect(model.getSnapshot().isClear).toBe(true);
    expect(q(".kivo-live-panel .kivo-output-text")).toBeNull();
  });

  it("dragging live text writes the offset through the style update; a double-click resets it", async () => {
    const { model, verse } = await liveModel();
    await act(async () => {
      await model.quickLive("bible", verse.id, 16);
      await model.idle();
    });
    const updates: Record<string, any>[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => (cb(), 1));
    const s = { ...model.getSnapshot(), projectorStyle: { offsetX: 0, offsetY: 0 } } as LiveSnapshot;
    const view = render(
      <LivePanel s={s} liveTab="bible" overrideText="" onBlackout={() => {}} onClear={() => {}} onFullscreen={() => {}} onStyleUpdate={(st) => updates.push(st)} />,
    );
    const panel = view.container.querySelector(".kivo-live-panel") as HTMLElement;
    panel.getBoundingClientRect = () => ({ width: 400, height: 200, top: 0, left: 0, right: 400, bottom: 200, x: 0, y: 0, toJSON() {} });
    const text = view.container.querySelector(".kivo-monitor-text") as HTMLElement;
    expect(text.title).toBe("Drag to reposition · double-click to reset");
    fireEvent.mouseDown(text, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(window, { clientX: 103, clientY: 100 });
    expect(updates).toHaveLength(0);
    fireEvent.mouseMove(window, { clientX: 100, clientY: 140 });
    fireEvent.mouseUp(window);
    expect(updates.at(-1)).toMatchObject({ offsetX: 0, offsetY: 20 });
    fireEvent.doubleClick(text);
    expect(updates.at(-1)).toMatchObject({ offsetX: 0, offsetY: 0 });
    vi.unstubAllGlobals();
  });

  it("an item with nothing resolved yet shows the loading text", () => {
    const s = { previewItem: "x", previewResolvedContent: null, projectorStyle: {}, isBlackout: false, previewSlide: 0, previewOverrideText: "", previewBgImage: "", previewBgVideo: "", previewBgColor: "" } as unknown as LiveSnapshot;
    const view = render(<PreviewPanel s={s} onGoLive={() => {}} />);
    expect(view.container.querySelector(".kivo-preview-loading")?.textContent).toBe("Loading preview...");
  });
});

function Column({ model }: { model: ReturnType<typeof createLiveModel> }) {
  const s = useSnapshot(model);
  return <MonitorColumn model={model} s={s} />;
}


import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { harness, type Harness } from "../library/test/panelHarness";
import { openKivoDB } from "../content/db";
import { BackgroundDetailPanel } from "./BackgroundDetailPanel";
import { CUSTOM_COLORS_KEY } from "./colors";
import { MediaService, type MediaItem } from "./mediaService";

let h: Harness;
let store: MediaService;
let calls: string[];

beforeEach(async () => {
  localStorage.clear();
  h = harness();
  const db = await openKivoDB(new IDBFactory());
  store = new MediaService({ db: async () => db, bridge: () => undefined, log: { log() {}, warn() {}, error() {} }, idle: () => {} });
  calls = [];
});
afterEach(cleanup);

function panel(contextId: string, activeBg = "") {
  return h.wrap(
    <BackgroundDetailPanel
      contextId={contextId}
      activeBg={activeBg}
      store={store}
      onSelectItem={(v) => calls.push(`select ${v}`)}
      onSetBackground={(v, t, d) => calls.push(`bg ${v} ${t} ${d}`)}
    />,
  );
}

const stored = () => JSON.parse(localStorage.getItem(CUSTOM_COLORS_KEY) ?? "[]") as { name: string; hex: string }[];

describe("colour view", () => {
  test("the context color:#0a1128 shows Midnight Navy; 1e40af is added as Color #1E40AF, selected and put live", async () => {
    render(panel("color:#0a1128"));
    expect(screen.getByTitle("Midnight Navy (#0A1128) • rgb(10, 17, 40)")).toBeTruthy();
    fireEvent.change(screen.getByTitle("Hex color code"), { target: { value: "1e40af" } });
    fireEvent.click(screen.getByTitle("Add color to palette"));
    expect(stored()).toMatchObject([{ name: "Color #1E40AF", hex: "#1E40AF" }]);
    expect(calls).toEqual(["select #1E40AF", "bg #1E40AF color false"]);
    expect(h.toasts).toContain("success: Set Color #1E40AF as background");
    // The same colour again is a second entry; a bad hex adds nothing.
    fireEvent.click(screen.getByTitle("Add color to palette"));
    fireEvent.change(screen.getByTitle("Hex color code"), { target: { value: "#12" } });
    fireEvent.click(screen.getByTitle("Add color to palette"));
    expect(stored()).toHaveLength(2);
    expect(h.toasts).toContain("error: Please enter a valid hex color (e.g. #1E40AF)");
  });

  test("three selected custom colours are removed with the Delete key; a double click on a preset goes live", () => {
    localStorage.setItem(
      CUSTOM_COLORS_KEY,
      JSON.stringify(["#111111", "#222222", "#333333", "#444444"].map((hex, i) => ({ id: `custom-color-${i}`, name: `C${i}`, hex, isCustom: true }))),
    );
    render(panel("#000000", "#18181B"));
    const checks = screen.getAllByTitle("Select color for batch action");
    for (const c of checks.slice(0, 3)) fireEvent.click(c);
    expect(screen.getByText("3 colors selected")).toBeTruthy();
    // In select mode a double click does not go live.
    fireEvent.doubleClick(screen.getByTitle("Click to toggle selection: C3 (#444444)"));
    fireEvent.keyDown(window, { key: "Delete" });
    expect(stored().map((c) => c.name)).toEqual(["C3"]);
    expect(h.toasts).toContain("success: Removed 3 custom colors");
    fireEvent.doubleClick(screen.getByTitle("Click to select · Double-click to project: Royal Blue (#1E40AF)"));
    expect(calls.filter((c) => c.startsWith("bg"))).toEqual(["bg #1E40AF color false"]);
    expect(document.querySelector('.kivo-color-card[data-hex="#18181B"][data-live]')).toBeTruthy();
  });
});

describe("detail view", () => {
  const item = (id: string, type: string, extra: Partial<MediaItem> = {}): MediaItem => ({
    id, name: `${id}.${type === "audio" ? "mp3" : "png"}`, type, url: `data:${type}/x;base64,AA`, category: "worship",
    fileSize: 2, format: type === "audio" ? "audio/mpeg" : "image/png", timestamp: 1, ...extra,
  });

  test.each([
    ["image", ["bg data:image/x;base64,AA image false"], "PNG"],
    ["audio", [], "MPEG"],
  ])("Apply as Background on an %s item", async (type, want, format) => {
    await store.addMedia(item("m1", type, { duration: type === "audio" ? "01:05" : undefined }));
    render(panel("m1"));
    await screen.findByTitle("Apply as Background");
    fireEvent.click(screen.getByTitle("Apply as Background"));
    expect(calls).toEqual(want);
    expect(screen.getByText(format)).toBeTruthy();
    expect(screen.getByText(type.toUpperCase())).toBeTruthy();
    expect(!!screen.queryByText("Duration")).toBe(type === "audio");
    // Picking a colour in the detail view switches to the colour view.
    await act(async () => fireEvent.click(screen.getByTitle("Click to select · Double-click to project: Deep Slate (#1E293B)")));
    expect(document.querySelector('.kivo-bg-detail[data-view="colors"]')).toBeTruthy();
  });
});

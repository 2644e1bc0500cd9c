import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { MemoryStorage } from "../../live/test/services";
import { defaultAppSettings, defaultLowerThird } from "../../settings/defaults";
import type { LowerThirdSettings } from "../../settings/types";
import { LowerThirdCategory, loadModeOrder, MODE_ORDER_KEY, SHOW_PREVIEW_KEY } from "./LowerThirdCategory";

afterEach(cleanup);

// The category over a working copy of its own, as the settings dialog holds it.
function mount(start: Partial<LowerThirdSettings> = {}, storage = new MemoryStorage()) {
  const sent: unknown[][] = [];
  const bridge = {
    window_open_projection: async (args: unknown) => {
      sent.push(["window_open_projection", args]);
      return null;
    },
  };
  let copy: LowerThirdSettings = { ...defaultLowerThird(), ...start };
  function Host() {
    const [lt, setLt] = useState(copy);
    copy = lt;
    return <LowerThirdCategory appSettings={{ ...defaultAppSettings(), selectedMonitor: "monitor-3" }} lowerThird={lt} bridge={bridge} storage={storage}
      setLowerThird={(u) => setLt((l) => u(l))} />;
  }
  render(<Host />);
  return { sent, storage, get: () => copy };
}

describe("lower-third settings", () => {
  test.each([
    ["200", 160],
    ["3", 8],
    ["47.6", 48],
  ])("a main text size typed as %s is stored as %i", (typed, stored) => {
    const c = mount();
    const field = screen.getByLabelText("Main Text Size");
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    // the template edited first is the Bible verse
    expect(c.get().modes.scripture.fontSize).toBe(stored);
    expect(c.get().modes.speaker_tag.fontSize).toBe(defaultLowerThird().modes.speaker_tag.fontSize);
  });

  test("a band colour and the opacity set the mode's field and the band's; a template without a record starts from its defaults", () => {
    const { lyric: _dropped, ...modes } = defaultLowerThird().modes;
    const c = mount({ modes: modes as LowerThirdSettings["modes"] });
    fireEvent.change(screen.getByLabelText("Template"), { target: { value: "lyric" } });
    fireEvent.click(screen.getByLabelText("Color #111111"));
    fireEvent.change(screen.getByLabelText("Opacity"), { target: { value: "40" } });
    expect(c.get().modes.lyric).toMatchObject({ backgroundColor: "#111111", backgroundOpacity: 40, fontSize: 42 });
    expect([c.get().bandColor, c.get().bandOpacity]).toEqual(["#111111", 40]);
    expect(screen.getByText("Text & Style — Song Lyrics")).toBeTruthy();
  });

  test("Open Window makes the edited template current and opens the lower third on the selected monitor", () => {
    const c = mount();
    fireEvent.change(screen.getByLabelText("Template"), { target: { value: "sermon_point" } });
    fireEvent.click(screen.getByRole("button", { name: "Open Window" }));
    expect(c.get().currentMode).toBe("sermon_point");
    expect(c.sent).toEqual([["window_open_projection", { monitorId: "monitor-3", outputType: "lowerthird" }]]);
  });

  test("the preview switch is remembered and shows the template's sample with the position and band tags", () => {
    const c = mount({ bandHeight: "tall" });
    fireEvent.click(within(screen.getByRole("group", { name: "Screen Position" })).getByRole("button", { name: "Top" }));
    expect(within(screen.getByRole("group", { name: "Screen Position" })).getByRole("button", { name: "Top" }).getAttribute("aria-pressed")).toBe("true");
    expect(c.get().position).toBe("top");
    expect(document.querySelector("[data-lt-preview]")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "ON" }));
    expect(c.storage.getItem(SHOW_PREVIEW_KEY)).toBe("true");
    expect(screen.getByText("Position: TOP")).toBeTruthy();
    expect(screen.getByText("Band: TALL")).toBeTruthy();
    expect(document.querySelector(".kivo-lower-third")?.getAttribute("data-mode")).toBe("scripture");
    expect(screen.getByText("— John 3:16 (NIV)")).toBeTruthy();
  });

  test.each([
    ["nothing stored", null, ["speaker_tag", "scripture", "lyric", "sermon_point"]],
    ["a partial order with junk", '["lyric","nope","lyric"]', ["lyric", "speaker_tag", "scripture", "sermon_point"]],
    ["not JSON", "{", ["speaker_tag", "scripture", "lyric", "sermon_point"]],
  ])("template order with %s", (_n, stored, order) => {
    const s = new MemoryStorage();
    if (stored !== null) s.setItem(MODE_ORDER_KEY, stored);
    expect(loadModeOrder(s)).toEqual(order);
  });
});

// Must come first: the reader of React's commits is in place before react-dom loads.
import { recordDrawn, type DrawnComponent } from "./test/commits";
import "fake-indexeddb/auto";
import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { defaultAppSettings } from "../settings/defaults";
import { createLiveModel } from "../live/model";
import { makeServices } from "../live/test/fixture";
import { ConsoleRoot, type ConsoleSettings } from "./ConsoleRoot";
import { SHOW_LOWER_THIRD_KEY } from "./PreviewPanel";
import { quietBridge } from "./test/quietBridge";

afterEach(cleanup);
const slow = { timeout: 15000 };

const bridge = quietBridge();

const settings: ConsoleSettings = {
  getAppSettings: async () => defaultAppSettings() as never,
  getProjectorSettings: async () => null,
  getActiveBackground: async () => null,
  saveAppSettings: async () => {},
  saveProjectorSettings: async () => {},
  saveActiveBackground: async () => {},
  isTourCompleted: async () => true,
  setTourCompleted: async () => {},
};

const describeDrawn = (d: DrawnComponent) => `${d.name} in ${d.elements.map((e) => `${e.tagName.toLowerCase()}.${String(e.className).split(" ")[0]}`).join(", ") || "nothing of the page"}`;

// The console as the operator has it: a verse live, the Overlays tab open, the preview's lower
// third switched on or off. After the first key (the name stops being blank, which the Go Live
// button and the Clear link show), each key draws the preview's tag, and nothing else.
test.each([
  { label: "Speaker Name", tagName: "input", banner: true },
  { label: "Speaker Name", tagName: "input", banner: false },
  { label: "Title / Subtitle", tagName: "textarea", banner: true },
])("a key typed in $label draws the preview's tag alone (the preview's lower third on: $banner)", async ({ label, tagName, banner }) => {
  window.localStorage.clear();
  window.localStorage.setItem(SHOW_LOWER_THIRD_KEY, String(banner));
  const model = createLiveModel(makeServices());
  const view = render(<ConsoleRoot deps={{ bridge, settings, model, splashMs: 0, holdMs: 0 }} />);
  await waitFor(() => expect(view.container.querySelector("#kivo-bottom-status-bar")).not.toBeNull(), slow);
  await act(async () => {
    await model.quickLive("bible", "KJV:John:3:16", 16);
    model.selectTab("overlays");
    await model.idle();
  });
  const field = await waitFor(() => view.container.querySelector<HTMLInputElement>(`[data-overlays-tab] ${tagName}[aria-label="${label}"]`)!, slow);
  const preview = view.container.querySelector(".kivo-preview-panel")!;
  const shownTag = () => preview.querySelector(".kivo-lower-third .kivo-lt-speaker")?.textContent ?? null;
  await waitFor(() => expect(preview.getAttribute("data-case")).toBe("overlays"), slow);
  // The console opens the phone dialog a second after it starts, and the verse that went live
  // plays its entrance on the live monitor (the preview its own as it turns to the overlays): the
  // keys are counted once the dialog has been shut and every monitor's exit copy has gone, so
  // neither is taken for a key's drawing.
  await waitFor(() => expect(document.querySelector(".kivo-startup-modal")).not.toBeNull(), slow);
  await act(async () => void fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
  await waitFor(() => expect(document.querySelector(".kivo-startup-modal")).toBeNull(), slow);
  await waitFor(() => expect(view.container.querySelector(".kivo-content-outgoing")).toBeNull(), slow);
  await act(async () => void fireEvent.change(field, { target: { value: "S" } }));

  const texts = ["Sa", "Sam", "Sam ", "Sam L", "Sam Le", "Sam Lee"];
  const perKey: DrawnComponent[][] = [];
  for (const text of texts) {
    const rec = recordDrawn();
    await act(async () => void fireEvent.change(field, { target: { value: text } }));
    rec.stop();
    perKey.push(rec.drawn);
  }
  const inTag = (e: Element) => !!e.closest(".kivo-preview-panel .kivo-lower-third");
  // The status bar's clock draws on its own at each second, whatever is typed.
  const ticking = (d: DrawnComponent) => d.elements.length > 0 && d.elements.every((e) => !!e.closest(".kivo-clock"));
  const elsewhere = perKey.flat().filter((d) => !ticking(d) && (d.elements.length === 0 || !d.elements.every(inTag))).map(describeDrawn);
  expect(elsewhere).toEqual([]);
  if (banner) {
    // Each key reached the preview, which shows the whole text typed so far.
    expect(perKey.every((drawn) => drawn.some((d) => d.elements.some(inTag)))).toBe(true);
    expect(shownTag()).toContain("Sam Lee");
  } else {
    expect(perKey.flat().filter((d) => !ticking(d))).toEqual([]);
    expect(preview.textContent).toContain("Lower Third Banner Hidden");
  }
  expect(model.getSnapshot().previewResolvedContent).toMatchObject(label === "Speaker Name" ? { speakerName: "Sam Lee" } : { speakerTitle: "Sam Lee" });
});

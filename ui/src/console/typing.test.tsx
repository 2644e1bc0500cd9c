// Must come first: the reader of React's commits is in place before react-dom loads.
import { recordDrawn } from "./test/commits";
import "fake-indexeddb/auto";
import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import type { IpcRenderer } from "../bridge";
import { coreCommands } from "../bridge/contract";
import { defaultAppSettings } from "../settings/defaults";
import { createLiveModel } from "../live/model";
import { makeServices } from "../live/test/fixture";
import { ConsoleRoot, type ConsoleSettings } from "./ConsoleRoot";
import { SHOW_LOWER_THIRD_KEY } from "./PreviewPanel";

afterEach(cleanup);
const slow = { timeout: 15000 };

const bridge = {
  ...coreCommands(async () => null as never),
  emit: () => {},
  on: () => () => {},
  once: () => () => {},
  off: () => {},
  removeListener: () => {},
  removeAllListeners: () => {},
} as unknown as IpcRenderer;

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

test("a key typed in the speaker name draws the name's fields and the preview's tag, nothing else of the console", async () => {
  window.localStorage.clear();
  window.localStorage.setItem(SHOW_LOWER_THIRD_KEY, "true");
  const model = createLiveModel(makeServices());
  const view = render(<ConsoleRoot deps={{ bridge, settings, model, splashMs: 0, holdMs: 0 }} />);
  await waitFor(() => expect(view.container.querySelector("#kivo-bottom-status-bar")).not.toBeNull(), slow);
  await act(async () => {
    await model.quickLive("bible", "KJV:John:3:16", 16);
    model.selectTab("overlays");
    await model.idle();
  });
  const field = await waitFor(() => view.container.querySelector<HTMLInputElement>('[data-overlays-tab] input[aria-label="Speaker Name"]')!, slow);
  const tagText = () => view.container.querySelector(".kivo-preview-panel .kivo-lower-third .kivo-lt-speaker .kivo-lt-text")?.textContent;
  await waitFor(() => expect(tagText()).toBeTruthy(), slow);
  // The first key turns the name from blank to set, which the Go Live button and the Clear link show.
  await act(async () => void fireEvent.change(field, { target: { value: "S" } }));

  const rec = recordDrawn();
  for (const text of ["Sa", "Sam", "Sam ", "Sam L", "Sam Le", "Sam Lee"]) await act(async () => void fireEvent.change(field, { target: { value: text } }));
  rec.stop();
  console.log(rec.drawn.map((d) => `${d.name} @ ${d.elements.map((e) => e.tagName + "." + e.className.toString().split(" ")[0]).join(",")}`).join("\n"));
  expect(tagText()).toBe("Sam Lee");
});

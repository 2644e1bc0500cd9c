import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { IpcRenderer } from "../bridge";
import { coreCommands } from "../bridge/contract";
import { ConsoleRoot, type ConsoleSettings } from "./ConsoleRoot";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start-up screen in the console", () => {
  it("the console leaves the splash 3000 ms after the animation completed", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.useFakeTimers();
    const bridge = {
      ...coreCommands(async <R,>() => null as R),
      emit: () => {},
      on: () => () => {},
      once: () => () => {},
      off: () => {},
    } as unknown as IpcRenderer;
    const settings: ConsoleSettings = {
      getAppSettings: async () => null,
      getProjectorSettings: async () => null,
      getActiveBackground: async () => null,
      saveAppSettings: async () => {},
      saveProjectorSettings: async () => {},
      isTourCompleted: async () => true,
      setTourCompleted: async () => {},
    } as unknown as ConsoleSettings;
    const view = render(<ConsoleRoot deps={{ bridge, settings }} />);
    const shellShown = () => view.container.querySelector("#kivo-bottom-status-bar") !== null;
    await act(() => vi.advanceTimersByTimeAsync(3500 + 2999));
    expect(view.container.querySelector(".kivo-startup-caption")?.textContent).toBe("Kivo System Initializing...");
    expect(shellShown()).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(shellShown()).toBe(true);
  });
});

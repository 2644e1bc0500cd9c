import { act, cleanup, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { IpcRenderer } from "../bridge";
import { ConsoleRoot, type ConsoleSettings } from "../console/ConsoleRoot";
import { StartupAnimation } from "./StartupAnimation";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start-up animation", () => {
  it("reports completion once, after 3500 ms, under strict mode and across re-renders", () => {
    vi.useFakeTimers();
    const done = vi.fn();
    const view = render(<StrictMode><StartupAnimation mode="startup" onComplete={done} /></StrictMode>);
    expect(view.container.textContent).toContain("Kivo System Initializing...");
    expect(view.container.querySelector<HTMLElement>(".kivo-startup-progress")?.style.animation).toContain("3000ms");
    act(() => vi.advanceTimersByTime(3499));
    expect(done).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(done).toHaveBeenCalledTimes(1);
    const later = vi.fn();
    view.rerender(<StrictMode><StartupAnimation mode="startup" onComplete={later} /></StrictMode>);
    act(() => vi.advanceTimersByTime(10_000));
    expect(done).toHaveBeenCalledTimes(1);
    expect(later).not.toHaveBeenCalled();
  });

  it("the console leaves the splash 3000 ms after the animation completed", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.useFakeTimers();
    const bridge = {
      invoke: async () => null,
      send: () => {},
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

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ABOUT_STATUS, AboutDialog, aboutStatus, anchorCard, OnboardingTour, TOUR_STEPS } from "./Tour";
import { consoleCommands } from "../core/consoleCommands";

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("onboarding tour", () => {
  it("walks the six steps; Enter on the last one finishes through completion, then close", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const calls: string[] = [];
    render(<OnboardingTour open onClose={() => calls.push("close")} onFinish={() => calls.push("finish")} />);
    expect(screen.getByText("Step 1 of 6")).toBeTruthy();
    expect(screen.getByText("Your Library")).toBeTruthy();
    expect(screen.getByText("SKIP TOUR", { exact: false })).toBeTruthy();
    for (let i = 0; i < 5; i++) fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByText("Step 6 of 6")).toBeTruthy();
    expect(screen.getByText("START USING KIVO", { exact: false })).toBeTruthy();
    expect(screen.getByText("Start")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(screen.getByText("Interactive Games")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Enter" });
    expect(calls).toEqual([]);
    fireEvent.keyDown(window, { key: "Enter" });
    expect(calls).toEqual(["finish", "close"]);
    expect(window.localStorage.getItem("kivo_tour_completed")).toBe("true");
  });

  it("the backdrop finishes the tour from any step", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const calls: string[] = [];
    render(<OnboardingTour open onClose={() => calls.push("close")} onFinish={() => calls.push("finish")} />);
    fireEvent.click(screen.getByText("Next"));
    expect(screen.getByTitle("Previous Step")).toBeTruthy();
    fireEvent.click(document.querySelector(".kivo-tour-backdrop")!);
    expect(calls).toEqual(["finish", "close"]);
  });

  it.each([
    // control's box, pointer, expected card place
    ["a control in the middle of the bottom bar", { left: 500, top: 740, right: 560, bottom: 770 }, "down", { left: 395, bottom: 74, arrowX: 135 }],
    ["a tab near the left edge", { left: 20, top: 40, right: 80, bottom: 70 }, "up", { left: 8, top: 84, arrowX: 42 }],
    ["a control at the right edge keeps the card inside", { left: 1230, top: 740, right: 1270, bottom: 770 }, "down", { left: 1002, bottom: 74, arrowX: 248 }],
    ["a step with a side pointer is not anchored", { left: 20, top: 40, right: 80, bottom: 70 }, "left", null],
    ["a control that is not shown", null, "up", null],
  ] as const)("anchors a card at its control: %s", (_what, target, pointer, want) => {
    expect(anchorCard(target, pointer, { width: 1280, height: 800 })).toEqual(want);
  });

  it("steps 4 and 5 point at the voice control and the Games tab wherever they are", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const voice = document.createElement("button");
    voice.className = "kivo-voice-status-btn";
    const games = document.createElement("button");
    games.className = "kivo-header-tab";
    games.dataset.tab = "games";
    document.body.append(voice, games);
    const box = (left: number, top: number, w: number, h: number) => () =>
      ({ left, top, right: left + w, bottom: top + h, width: w, height: h, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
    voice.getBoundingClientRect = box(900, 740, 40, 24);
    games.getBoundingClientRect = box(610, 12, 90, 30);
    try {
      render(<OnboardingTour open onClose={() => {}} onFinish={() => {}} />);
      for (let i = 0; i < 3; i++) fireEvent.keyDown(window, { key: "ArrowRight" });
      expect(TOUR_STEPS[3].title).toBe("Voice AI & Sync");
      const card = () => screen.getByRole("dialog") as HTMLElement;
      expect(card().getAttribute("aria-label")).toBe("Voice AI & Sync");
      // The card stands above the voice control, its arrow over the control's middle (920 px).
      const h = window.innerHeight;
      expect(card().style.bottom).toBe(`${h - 740 + 14}px`);
      const left = parseFloat(card().style.left);
      const arrow = card().querySelector<HTMLElement>(".kivo-tour-arrow")!;
      expect(left + parseFloat(arrow.style.left) + 6).toBeCloseTo(920);
      expect(card().style.transform).toBe("");
      fireEvent.keyDown(window, { key: "ArrowRight" });
      expect(card().getAttribute("aria-label")).toBe("Interactive Games");
      expect(card().style.top).toBe(`${12 + 30 + 14}px`);
      const left5 = parseFloat(card().style.left);
      const arrow5 = card().querySelector<HTMLElement>(".kivo-tour-arrow")!;
      expect(left5 + parseFloat(arrow5.style.left) + 6).toBeCloseTo(655);
      // The games tab moves when the window is made narrower: the card follows it.
      games.getBoundingClientRect = box(300, 12, 90, 30);
      act(() => void window.dispatchEvent(new Event("resize")));
      const left6 = parseFloat(card().style.left);
      expect(left6 + parseFloat(card().querySelector<HTMLElement>(".kivo-tour-arrow")!.style.left) + 6).toBeCloseTo(345);
    } finally {
      voice.remove();
      games.remove();
    }
  });
});

describe("about dialog", () => {
  it.each([
    ["nothing known yet", null, false, "NOT CHECKED", ""],
    ["an answer it cannot read", { state: "bogus" }, false, "NOT CHECKED", ""],
    ["a check that found nothing newer", { state: "up_to_date" }, false, "UP TO DATE", ""],
    ["a newer release", { state: "available", version: "1.3.0" }, false, "UPDATE AVAILABLE", "1.3.0"],
    ["a failed check", { state: "failed", error: "no feed" }, false, "CHECK FAILED", ""],
    ["a check still running", { state: "up_to_date" }, true, "CHECKING…", ""],
  ])("status tile: %s", (_what, reply, checking, text, version) => {
    const s = aboutStatus(reply, checking);
    expect(ABOUT_STATUS[s.status].text).toBe(text);
    expect(s.version).toBe(version);
  });

  it("shows its texts with the built-in version before any answer", async () => {
    const onClose = vi.fn();
    render(<AboutDialog open onClose={onClose} themeId="no-such-theme" />);
    expect(screen.getByText("About Kivodex")).toBeTruthy();
    expect(screen.getByText("Legal and version information for the Kivodex platform.")).toBeTruthy();
    expect(screen.getByText("Build 1.2.2")).toBeTruthy();
    expect(screen.getByText("NOT CHECKED")).toBeTruthy();
    const heard: unknown[] = [];
    const off = consoleCommands.subscribe((c) => heard.push(c));
    await act(async () => fireEvent.click(screen.getByText("Check Updates")));
    off();
    expect(heard).toEqual([{ kind: "check-updates" }]);
    expect(onClose).toHaveBeenCalled();
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ABOUT_STATUS, AboutDialog, aboutStatus, OnboardingTour } from "./Tour";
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

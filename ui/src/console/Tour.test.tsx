import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AboutDialog, OnboardingTour } from "./Tour";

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
  it("shows its texts with the built-in version before any answer", async () => {
    const onClose = vi.fn();
    render(<AboutDialog open onClose={onClose} themeId="no-such-theme" />);
    expect(screen.getByText("About Kivodex")).toBeTruthy();
    expect(screen.getByText("Legal and version information for the Kivodex platform.")).toBeTruthy();
    expect(screen.getByText("Build 1.2.2")).toBeTruthy();
    expect(screen.getByText("LATEST STABLE")).toBeTruthy();
    let heard = 0;
    const on = () => heard++;
    window.addEventListener("kivo:check-updates", on);
    await act(async () => fireEvent.click(screen.getByText("Check Updates")));
    window.removeEventListener("kivo:check-updates", on);
    expect(heard).toBe(1);
    expect(onClose).toHaveBeenCalled();
  });
});

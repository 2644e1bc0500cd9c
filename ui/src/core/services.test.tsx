import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge";
import { FakeHost, flush } from "../bridge/fakeHost";
import { ConfirmProvider, useConfirm, type ConfirmRequest } from "./ConfirmProvider";
import { ErrorBoundary } from "./ErrorBoundary";
import { PageLogger } from "./PageLogger";
import { ProgressOverlay, nextShownPercent, progressStore } from "./ProgressOverlay";
import { isVideoUrl, readableTextColor } from "./controls";

afterEach(cleanup);

function resetBridge(host?: FakeHost) {
  for (const k of ["electron", "ipcRenderer", "__KIVO_PRELOAD_EXPOSED"] as const) delete window[k];
  if (host) installBridge(window, host);
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  resetBridge();
});

describe("readableTextColor and isVideoUrl", () => {
  it.each([
    ["#fff", "#000000"],
    ["1e1e1e", "#ffffff"],
    ["#FFFF00", "#000000"],
    ["#808080", "#000000"], // 128/255 is just above 0.5
    ["#7f7f7f", "#ffffff"],
    ["#12345", undefined],
    ["red", undefined],
    ["", undefined],
  ])("readableTextColor(%s) = %s", (input, out) => {
    expect(readableTextColor(input)).toBe(out);
  });

  it.each([
    ["https://x.test/clip.MOV?t=1", true],
    ["file:///a/b.mp4", true],
    ["/m/a.webm#t=3", true],
    ["/m/a.m4v", true],
    ["/m/a.ogv", true],
    ["data:video/mp4;base64,AAAA", true],
    ["data:image/png;base64,AAAA", false],
    ["/m/a.mp4.png", false],
    ["/m/a.png?x=.mp4", false],
    ["", false],
  ])("isVideoUrl(%s) = %s", (url, out) => {
    expect(isVideoUrl(url)).toBe(out);
  });
});

describe("PageLogger", () => {
  it("prints a coloured tag and forwards the record to logger_log", async () => {
    const host = new FakeHost();
    resetBridge(host);
    PageLogger.warn("[App] disk low", { free: 1 });
    PageLogger.info("[App] started");
    expect(console.warn).toHaveBeenCalledWith("%c[WARN]%c [App] disk low", "color: #ffaa44; font-weight: bold;", "", {
      free: 1,
    });
    expect(console.log).toHaveBeenCalledWith("%c[INFO]%c [App] started", "color: #0078d4; font-weight: bold;", "", "");
    await flush();
    expect(host.calls.map((c) => c.cmd)).toEqual(["logger_log", "logger_log"]);
    const rec = host.calls[0].args as Record<string, unknown>;
    expect(rec).toMatchObject({ level: "warn", message: "[App] disk low", data: { free: 1 } });
    expect(new Date(rec.timestamp as string).toISOString()).toBe(rec.timestamp);
    expect(host.calls[1].args).not.toHaveProperty("data");
  });

  it("only prints without a bridge", () => {
    expect(() => PageLogger.error("[App] failed")).not.toThrow();
    expect(console.error).toHaveBeenCalledTimes(1);
  });
});

describe("ConfirmProvider", () => {
  let confirm: (r: ConfirmRequest) => Promise<boolean>;
  const Grab = () => {
    confirm = useConfirm();
    return null;
  };
  const mount = () =>
    render(
      <ConfirmProvider>
        <Grab />
      </ConfirmProvider>,
    );

  it("asks the native dialog and returns its answer", async () => {
    const host = new FakeHost();
    host.reply = () => false;
    resetBridge(host);
    mount();
    await expect(confirm({ title: "Delete", message: "Sure?", destructive: true })).resolves.toBe(false);
    expect(host.calls).toEqual([
      { cmd: "dialog_confirm", args: { title: "Delete", message: "Sure?", destructive: true } },
    ]);
  });

  it("falls back to the in-page dialog when the native one fails", async () => {
    const host = new FakeHost();
    host.reply = () => {
      throw "channel closed";
    };
    resetBridge(host);
    mount();
    let answer: Promise<boolean>;
    await act(async () => {
      answer = confirm({ title: "Remove song", message: "Gone for good", destructive: true });
    });
    expect(console.error).toHaveBeenCalledWith("Failed to show native confirm dialog:", "channel closed");
    expect(screen.getByText("REMOVE SONG")).toBeTruthy();
    expect(screen.getByText("CANCEL")).toBeTruthy();
    fireEvent.click(screen.getByText("DELETE"));
    await expect(answer!).resolves.toBe(true);
  });

  it.each([
    [{ alertOnly: true }, ["OK"]],
    [{}, ["CANCEL", "CONFIRM"]],
    [{ destructive: true }, ["CANCEL", "DELETE"]],
    [{ confirmText: "Yes", cancelText: "No" }, ["No", "Yes"]],
  ])("without a bridge shows buttons for %j", async (extra, labels) => {
    mount();
    let answer: Promise<boolean>;
    await act(async () => {
      answer = confirm({ title: "T", message: "M", ...extra });
    });
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(labels);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await expect(answer!).resolves.toBe(false);
  });

  it("useConfirm outside the provider fails", () => {
    expect(() => render(<Grab />)).toThrow("[useConfirm] Must be used within a <ConfirmProvider>.");
  });
});

describe("ProgressOverlay", () => {
  afterEach(() => progressStore.hide());

  it("limits updates to 0-100 and ignores them while hidden", () => {
    progressStore.update(40);
    expect(progressStore.get()).toEqual({ visible: false, label: "", percent: undefined });
    progressStore.show("Importing");
    progressStore.update(150);
    expect(progressStore.get()).toEqual({ visible: true, label: "Importing", percent: 100 });
    progressStore.update(-5);
    expect(progressStore.get().percent).toBe(0);
    progressStore.hide();
    expect(progressStore.get()).toEqual({ visible: false, label: "", percent: undefined });
  });

  it("creeps towards 90 without a percent and never falls", () => {
    let shown = 0;
    for (let i = 0; i < 1000; i++) {
      const next = nextShownPercent(shown, undefined);
      expect(next).toBeGreaterThanOrEqual(shown);
      shown = next;
    }
    expect(shown).toBe(90);
    expect(nextShownPercent(60, 30)).toBe(60);
    expect(nextShownPercent(60, 100)).toBe(100);
  });

  it("shows a blocking view that swallows keys and reaches 100 %", async () => {
    vi.useFakeTimers();
    const keys = vi.fn();
    window.addEventListener("keydown", keys);
    render(<ProgressOverlay />);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    act(() => ProgressOverlay.show("Exporting session"));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.getAttribute("aria-label")).toBe("Exporting session");
    expect(dialog.getAttribute("aria-busy")).toBe("true");
    expect(screen.getByText("Please wait — do not close the app")).toBeTruthy();
    act(() => ProgressOverlay.update(150));
    act(() => vi.advanceTimersByTime(240));
    expect(screen.getByTestId("progress-percent").textContent).toBe("100%");
    fireEvent.keyDown(document.body, { key: "a" });
    expect(keys).not.toHaveBeenCalled();
    act(() => ProgressOverlay.hide());
    expect(screen.queryByRole("alertdialog")).toBeNull();
    fireEvent.keyDown(document.body, { key: "a" });
    expect(keys).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", keys);
    vi.useRealTimers();
  });

  // The figure in each state, read with no timer step in between: what is reported shows at once.
  it("shows 0 % before any report, a report at once, 100 % when finished, and 0 % again on the next run", () => {
    vi.useFakeTimers();
    render(<ProgressOverlay />);
    const percent = () => screen.getByTestId("progress-percent").textContent;
    const bar = () => screen.getByRole("progressbar").getAttribute("aria-valuenow");
    act(() => ProgressOverlay.show("Importing"));
    expect([percent(), bar()]).toEqual(["0%", "0"]);
    act(() => ProgressOverlay.update(40));
    expect([percent(), bar()]).toEqual(["40%", "40"]);
    act(() => ProgressOverlay.update(100));
    expect([percent(), bar()]).toEqual(["100%", "100"]);
    // A later, lower report never takes the figure back.
    act(() => ProgressOverlay.update(30));
    expect(percent()).toBe("100%");
    act(() => ProgressOverlay.hide());
    act(() => ProgressOverlay.show("Importing"));
    expect(percent()).toBe("0%");
    vi.useRealTimers();
  });
});

describe("ErrorBoundary", () => {
  it("replaces a failed tree with the error view", () => {
    const Boom = () => {
      throw new Error("render exploded");
    };
    render(
      <ErrorBoundary>
        <Boom />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Critical Error: App Failed to Load")).toBeTruthy();
    expect(screen.getByText(/render exploded/)).toBeTruthy();
    expect(screen.getByRole("button").textContent).toBe("Reload Application");
    expect(console.error).toHaveBeenCalledWith("[ErrorBoundary] Caught error:", expect.any(Error), expect.any(String));
  });
});

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../bridge";
import { FakeHost, flush } from "../bridge/fakeHost";
import { installerFor, UpdateDialog, type UpdateDialogProps, type UpdateStatus } from "./UpdateModal";

beforeEach(() => {
  document.documentElement.removeAttribute("data-theme");
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (window as { electron?: unknown }).electron;
  delete (window as { ipcRenderer?: unknown }).ipcRenderer;
  delete (window as { __KIVO_PRELOAD_EXPOSED?: unknown }).__KIVO_PRELOAD_EXPOSED;
  delete (window as { simulateUpdate?: unknown }).simulateUpdate;
});

function show(p: Partial<UpdateDialogProps> = {}) {
  const onClose = vi.fn();
  const props: UpdateDialogProps = { open: true, onClose, status: "idle", info: null, progress: null, error: null, currentVersion: "v1.2.2", ...p };
  const view = render(<UpdateDialog {...props} />);
  const dialog = () => document.querySelector(".kivo-update-modal") as HTMLElement;
  const text = (sel: string) => dialog().querySelector(sel)?.textContent ?? null;
  const main = () => dialog().querySelector(".kivo-update-main") as HTMLButtonElement;
  const second = () => dialog().querySelector(".kivo-update-second") as HTMLButtonElement;
  const rerender = (q: Partial<UpdateDialogProps>) => view.rerender(<UpdateDialog {...props} {...q} />);
  return { onClose, dialog, text, main, second, rerender };
}

describe("update dialog states", () => {
  // status, info, error → status line, header badge, target release, heading, box text, main, main enabled, second
  const rows: [UpdateStatus, string | null, string | null, string, string, string, string, string | null, string, boolean, string][] = [
    ["idle", null, null, "SYSTEM UP TO DATE", "PRODUCTION CHANNEL", "v1.2.2", "Kivodex is Up to Date",
      "Production Build ActiveAll core projection engines, Sunday Shield worship protection protocols, and local services are up to date.", "OK", true, "CLOSE"],
    ["checking", null, null, "CHECKING FOR UPDATES...", "PRODUCTION CHANNEL", "Checking…", "Checking Production Release Network",
      "Querying FeedVerifying cryptographic signatures and release assets.", "CHECKING...", false, "RUN IN BACKGROUND"],
    ["available", "1.3.0", null, "NEW VERSION AVAILABLE", "v1.3.0", "v1.3.0", "Kivodex v1.3.0 Production Release", null, "UPGRADE NOW", false, "UPGRADE ON EXIT"],
    ["downloading", "1.3.0", null, "DOWNLOADING UPDATE...", "v1.3.0", "v1.3.0", "Kivodex v1.3.0 Production Release", "Downloading Update0%", "OK", true, "CLOSE"],
    ["downloaded", "v1.3.0", null, "UPDATE READY TO INSTALL", "v1.3.0", "v1.3.0", "Kivodex v1.3.0 Production Release",
      "Update Ready to InstallRestart now to upgrade immediately, or let Kivo install cleanly when you exit the application.", "UPGRADE NOW", true, "UPGRADE ON EXIT"],
    ["error", "1.3.0", "Download request failed", "UPDATE DOWNLOAD FAILED", "v1.3.0", "v1.3.0", "Kivodex v1.3.0 Production Release",
      "Update Download IncompleteDownload request failed", "OK", true, "CLOSE"],
    // A failed check claims no newer release and names no target.
    ["error", null, "Could not reach update feed", "UPDATE CHECK FAILED", "PRODUCTION CHANNEL", "Unknown", "Could Not Check for Updates",
      "Update Check FailedCould not reach update feed", "OK", true, "CLOSE"],
  ];
  it.each(rows)("%s %s %s", (status, version, error, line, badge, target, heading, box, main, enabled, second) => {
    const d = show({ status, info: version ? { version } : null, error });
    expect(d.text(".kivo-update-line")).toBe(line);
    expect(d.text(".kivo-update-channel")).toBe(badge);
    expect(d.text(".kivo-update-installed")).toBe("v1.2.2");
    expect(d.text(".kivo-update-target")).toBe(target);
    expect(d.text(".kivo-update-heading")).toBe(heading);
    expect(d.text(".kivo-update-body .kivo-update-box")).toBe(box);
    const items = d.dialog().querySelectorAll(".kivo-update-items li");
    expect(items.length).toBe(status === "idle" || status === "checking" || (status === "error" && !version) ? 0 : 3);
    expect(d.dialog().textContent).not.toContain(status === "error" && !version ? "newer production release is available" : "\u0000");
    expect([d.main().textContent, !d.main().disabled, d.second().textContent]).toEqual([main, enabled, second]);
  });

  it("has its accessible title and description and no close button; Escape closes", () => {
    const d = show({ status: "downloading", info: { version: "1.3.0" } });
    expect(screen.getByRole("dialog", { name: "Kivo Update Manager" })).toBe(d.dialog());
    expect(d.dialog().getAttribute("aria-describedby")).toBeTruthy();
    expect(document.getElementById(d.dialog().getAttribute("aria-describedby")!)?.textContent).toBe(
      "Software updates and system synchronization for Kivodex.",
    );
    expect(screen.queryByRole("button", { name: /^close$/i })?.textContent).toBe("CLOSE");
    fireEvent.keyDown(d.dialog(), { key: "Escape" });
    expect(d.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    [null, "0%", "0%"],
    [{ percent: 41.6 }, "42%", "41.6%"],
    [{ percent: 99.6 }, "100%", "99.6%"],
    [{ percent: 130 }, "130%", "100%"],
    [{ percent: -3 }, "-3%", "0%"],
  ])("download progress %j shows %s with the bar at %s", (progress, label, width) => {
    const d = show({ status: "downloading", info: { version: "1.3.0" }, progress });
    expect(d.text(".kivo-update-percent")).toBe(label);
    expect((d.dialog().querySelector(".kivo-update-bar > div") as HTMLElement).style.width).toBe(width);
  });

  it("each button does what it says: install only once staged, and only close otherwise", () => {
    const onInstall = vi.fn();
    const d = show({ status: "available", info: { version: "1.3.0" }, onInstall });
    fireEvent.click(d.main());
    expect(onInstall).not.toHaveBeenCalled();
    d.rerender({ status: "downloaded", onInstall });
    fireEvent.click(d.main());
    expect(onInstall).toHaveBeenCalledTimes(1);
    fireEvent.click(d.second());
    expect(d.onClose).toHaveBeenCalledTimes(1);
    // Without an install action the main button closes; a simulated package cannot be installed.
    d.rerender({ status: "downloaded", onInstall: undefined });
    fireEvent.click(d.main());
    expect(d.onClose).toHaveBeenCalledTimes(2);
    d.rerender({ status: "downloaded", onInstall, simulated: true });
    expect(d.main().disabled).toBe(true);
    expect(d.dialog().textContent).toContain("Simulation: nothing is downloaded or installed.");
    d.rerender({ status: "checking", simulated: false });
    fireEvent.click(d.main());
    fireEvent.click(d.second());
    expect([onInstall.mock.calls.length, d.onClose.mock.calls.length]).toEqual([1, 3]);
    d.rerender({ status: "error" });
    fireEvent.click(d.main());
    expect(d.onClose).toHaveBeenCalledTimes(4);
  });

  it("the simulation row plays each status and the flow, the current one highlighted", () => {
    const hook = vi.fn();
    (window as { simulateUpdate?: unknown }).simulateUpdate = hook;
    const d = show({ status: "downloading" });
    const buttons = [...d.dialog().querySelectorAll(".kivo-update-sim button")] as HTMLButtonElement[];
    expect(buttons.map((b) => b.textContent)).toEqual(["idle", "checking", "available", "downloading", "downloaded", "error", "▶ Flow"]);
    expect(buttons.filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.textContent)).toEqual(["downloading"]);
    for (const b of buttons) fireEvent.click(b);
    expect(hook.mock.calls.map((c) => c[0])).toEqual(["idle", "checking", "available", "downloading", "downloaded", "error", "flow"]);
  });

  it("takes the accent from the active theme, following the page's theme, with black text on light primaries", () => {
    const d = show({ status: "downloaded", info: { version: "1.3.0" }, activeThemeId: "kivo-monochrome" });
    expect(d.main().style.color).toBe("rgb(0, 0, 0)");
    d.rerender({ activeThemeId: "github-dark" });
    expect([d.main().style.background, d.main().style.color]).toEqual(["rgb(88, 166, 255)", "rgb(0, 0, 0)"]);
    d.rerender({ activeThemeId: null });
    // Default theme (white primary) until the page's data-theme names another; an unknown id is the first theme.
    expect(d.main().style.color).toBe("rgb(0, 0, 0)");
    d.rerender({ activeThemeId: "no-such-theme" });
    expect(d.main().style.color).toBe("rgb(0, 0, 0)");
  });

  it("follows a later change of the page's data-theme", async () => {
    const d = show({ status: "idle" });
    document.documentElement.setAttribute("data-theme", "github-dark");
    // The observer's update renders outside act, on React's own schedule.
    await waitFor(() => expect(d.main().style.background).toBe("rgb(88, 166, 255)"));
  });
});

describe("direct installer download", () => {
  it.each([
    ["MacIntel Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "Apple M2", "mac-silicon", "Kivodex_1.3.0_aarch64.dmg"],
    ["MacIntel Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "Apple GPU", "mac-silicon", "Kivodex_1.3.0_aarch64.dmg"],
    ["MacIntel Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "Intel Iris Plus", "mac-intel", "Kivodex_1.3.0_x64.dmg"],
    ["MacIntel Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", null, "mac-intel", "Kivodex_1.3.0_x64.dmg"],
    ["Macintosh arm64", null, "mac-silicon", "Kivodex_1.3.0_aarch64.dmg"],
    ["Win32 Mozilla/5.0 (Windows NT 10.0; Win64; x64)", null, "windows", "Kivodex_1.3.0_x64-setup.exe"],
    ["Linux x86_64 Mozilla/5.0 (X11; Linux x86_64)", null, "linux", "Kivodex_1.3.0_amd64.AppImage"],
  ])("%s with renderer %s → %s", (platform, renderer, entry, file) => {
    const probe = vi.fn(() => renderer);
    const i = installerFor("v1.3.0", platform, probe);
    expect([i.entry, i.file, i.url]).toEqual([entry, file, `https://cdn.kivodex.app/downloads/${file}`]);
    // The graphics probe runs only for a Mac.
    expect(probe.mock.calls.length).toBe(platform.toLowerCase().includes("mac") ? 1 : 0);
  });

  it("names the build's own version when none is offered, and encodes the file name", () => {
    expect(installerFor(null, "Linux").file).toBe("Kivodex_1.2.2_amd64.AppImage");
    expect(installerFor("2.0.0 beta/1", "Linux").url).toBe("https://cdn.kivodex.app/downloads/Kivodex_2.0.0%20beta%2F1_amd64.AppImage");
  });

  it("opens the installer's address through the core, or in a new tab without one", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
    const opened = vi.spyOn(window, "open").mockImplementation(() => null);
    const first = show({ status: "error", info: { version: "1.3.0" } });
    const button = () => first.dialog().querySelector(".kivo-update-installer") as HTMLButtonElement;
    expect(button().textContent).toBe("Download Linux installer directly (Kivodex_1.3.0_amd64.AppImage)");
    expect(button().title).toBe("Automatically start download of Kivodex_1.3.0_amd64.AppImage for Linux");
    expect(first.text(".kivo-update-platform")).toBe("LINUX");
    fireEvent.click(button());
    expect(opened).toHaveBeenCalledWith("https://cdn.kivodex.app/downloads/Kivodex_1.3.0_amd64.AppImage", "_blank", "noopener,noreferrer");

    const host = new FakeHost();
    installBridge(window, host);
    fireEvent.click(button());
    await flush();
    expect(host.calls).toEqual([{ cmd: "shell_open_url", args: { url: "https://cdn.kivodex.app/downloads/Kivodex_1.3.0_amd64.AppImage" } }]);
    expect(opened).toHaveBeenCalledTimes(1);
  });
});

// The voice categories of the settings dialog and the connection-lost screen, rendered in the real
// dialog with the real toaster, over a recording host that answers the engine check, the asset
// status and the model download, and fires the download's progress events.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createIpcRenderer } from "../../bridge/bridge";
import { FakeHost } from "../../bridge/fakeHost";
import { Toaster } from "../../core/Toaster";
import { defaultAppSettings, defaultProjectorStyle } from "../../settings/defaults";
import { registerSettingsCategoryPanel, SettingsDialog, type SettingsDialogProps } from "../../settings/SettingsDialog";
import type { AppSettings } from "../../settings/types";
import { ConnectionLostOverlay } from "../ConnectionLostOverlay";
import type { WhisperStatus } from "../../speech/providers/recognizer";
import { VoiceControlsPanel, VOICE_CONTROL_TEXTS } from "./VoiceControlsPanel";
import { VoiceTuningPanel } from "./VoiceTuningPanel";

registerSettingsCategoryPanel("voice_tuning", VoiceTuningPanel);
registerSettingsCategoryPanel("offline_transcription", VoiceControlsPanel);

const READY: WhisperStatus = {
  ready: true, cliPath: "/opt/kivodex/whisper-cli", modelPath: "/data/models/ggml-small.en.bin", cliExists: true, modelExists: true, error: null,
};
const NO_MODEL: WhisperStatus = { ...READY, ready: false, modelExists: false, error: "Speech model not found" };

let host: FakeHost;
/** Per command: a value, or a function of the arguments (which may throw or return a promise). */
let replies: Record<string, unknown>;

beforeEach(() => {
  host = new FakeHost();
  replies = { kivo_whisper_check: READY, keys_status: {}, assets_status: { whisperModel: true } };
  host.reply = (cmd, args) => {
    const r = replies[cmd];
    return typeof r === "function" ? (r as (a: unknown) => unknown)(args) : r ?? null;
  };
  (window as { ipcRenderer?: unknown }).ipcRenderer = createIpcRenderer(host);
});

afterEach(() => {
  cleanup();
  delete (window as { ipcRenderer?: unknown }).ipcRenderer;
});

function props(app: Partial<AppSettings> = {}, over: Partial<SettingsDialogProps> = {}): SettingsDialogProps {
  return {
    open: true,
    onClose: vi.fn(),
    appSettings: { ...defaultAppSettings(), ...app },
    onUpdateSettings: vi.fn(),
    activeThemeId: "default-dark",
    onThemeChange: vi.fn(),
    styleSettings: defaultProjectorStyle(),
    onUpdateStyleSettings: vi.fn(),
    ...over,
  };
}

async function openCategory(p: SettingsDialogProps, label: "Voice Tuning" | "Voice Controls") {
  render(
    <>
      <Toaster />
      <SettingsDialog {...p} />
    </>,
  );
  fireEvent.click(screen.getByText(label, { selector: "span" }));
  await act(async () => {});
}

const toastShown = (text: string) => screen.findByText(text, {}, { timeout: 3000 });
const rows = () => [...document.querySelectorAll("[data-trigger]")].map((r) => r.getAttribute("data-trigger"));
const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd);
const button = (name: string) => screen.getByRole("button", { name });

describe("Voice Tuning", () => {
  test("a phrase that differs only in case is refused; a new one is added, deleted, and dragged by its handle", async () => {
    const p = props();
    await openCategory(p, "Voice Tuning");
    expect(rows()).toHaveLength(13);
    const input = screen.getByPlaceholderText("e.g. next verse");

    fireEvent.change(input, { target: { value: "  NEXT Verse " } });
    fireEvent.click(button("Add Trigger"));
    await toastShown("This trigger phrase already exists");
    expect(rows()).toHaveLength(13);

    fireEvent.change(input, { target: { value: "  praise break " } });
    fireEvent.change(screen.getByLabelText("Mapped Action"), { target: { value: "blackout" } });
    fireEvent.click(button("Add Trigger"));
    expect(rows().at(-1)).toBe("praise break");
    expect((input as HTMLInputElement).value).toBe("");
    const added = document.querySelector('[data-trigger="praise break"]')!;
    expect(added.textContent).toContain('"praise break"');
    expect(added.textContent).toContain("Toggle Blackout");

    // Dragging "praise break" by its handle onto the first row puts it first.
    const handle = within(added as HTMLElement).getByTitle("Drag to reorder command");
    fireEvent.dragStart(handle);
    const first = document.querySelector('[data-trigger="next verse"]')!;
    fireEvent.dragOver(first);
    fireEvent.drop(first);
    expect(rows().slice(0, 2)).toEqual(["praise break", "next verse"]);

    // A drop on a row without a handle drag moves nothing.
    fireEvent.drop(document.querySelector('[data-trigger="go on"]')!);
    expect(rows().slice(0, 2)).toEqual(["praise break", "next verse"]);

    fireEvent.click(within(document.querySelector('[data-trigger="go on"]') as HTMLElement).getByTitle("Delete trigger keyword"));
    expect(rows()).not.toContain("go on");

    vi.useFakeTimers();
    fireEvent.click(screen.getByText("Save Changes"));
    await act(async () => void vi.advanceTimersByTime(500));
    vi.useRealTimers();
    const saved = (p.onUpdateSettings as ReturnType<typeof vi.fn>).mock.calls.at(-1)![0] as AppSettings;
    expect(saved.voiceCommands.slice(0, 3).map((c) => c.phrase)).toEqual(["praise break", "next verse", "go ahead"]);
    expect(saved.voiceCommands).toHaveLength(13);
  });

  test("an empty list says so; the confession fields edit the copy", async () => {
    const p = props({ voiceCommands: [] });
    await openCategory(p, "Voice Tuning");
    expect(screen.getByText("No custom voice commands configured. Add a keyword above.")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("e.g. Psalms 23:1-3"), { target: { value: "Psalms 51:1-2" } });
    expect((screen.getByLabelText("Confession Bible Verse / Scripture") as HTMLInputElement).value).toBe("Psalms 51:1-2");
    expect(p.onUpdateSettings).not.toHaveBeenCalled();
  });
});

describe("Voice Controls", () => {
  test("OFFLINE with the model installed only toasts and writes the setting at once", async () => {
    const p = props();
    await openCategory(p, "Voice Controls");
    fireEvent.click(button("OFFLINE"));
    await toastShown("Switched to Offline Mode");
    expect(p.onUpdateSettings).toHaveBeenCalledWith(expect.objectContaining({ sttOfflineMode: true }));
    expect(calls("ensure_whisper_model")).toHaveLength(0);
    expect(screen.getByText("OFFLINE (LOCAL MODE)")).toBeTruthy();
    expect(screen.getByText(VOICE_CONTROL_TEXTS.offlineActive)).toBeTruthy();
  });

  test("OFFLINE without the model offers the download with its size and starts it only when asked; the percent follows the events", async () => {
    replies.assets_status = { whisperModel: false };
    replies.kivo_whisper_check = NO_MODEL;
    let finish!: () => void;
    replies.ensure_whisper_model = () => new Promise<string>((r) => (finish = () => r("/data/models/ggml-small.en.bin")));
    const p = props();
    await openCategory(p, "Voice Controls");
    fireEvent.click(button("OFFLINE"));
    await toastShown("Offline mode needs a one-time voice model download (~465 MB).");
    expect(p.onUpdateSettings).toHaveBeenCalledWith(expect.objectContaining({ sttOfflineMode: true }));
    await act(async () => {});
    expect(calls("ensure_whisper_model")).toHaveLength(0);
    fireEvent.click(button("Download Voice Model (~465 MB)"));
    await waitFor(() => expect(calls("ensure_whisper_model")).toHaveLength(1));
    const percent = () => document.querySelector("[data-download-percent]")?.textContent;
    expect(percent()).toBe("0%");
    expect((button("OFFLINE") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("One-time ~465 MB download. Resumes automatically if interrupted.")).toBeTruthy();

    act(() => host.deliver("whisper_download_progress", { downloaded: 60, total: 465, percent: 12.6 }));
    expect(percent()).toBe("13%");
    act(() => host.deliver("whisper_download_progress", { downloaded: 90 }));
    act(() => host.deliver("whisper_download_progress", { percent: "50" }));
    expect(percent()).toBe("13%");

    replies.kivo_whisper_check = READY;
    await act(async () => finish());
    await toastShown("Voice model installed — offline mode is ready.");
    expect(document.querySelector("[data-model-download]")).toBeNull();
    expect(host.listenerCount("whisper_download_progress")).toBe(0);
    await waitFor(() => expect(document.querySelector("[data-engine-pipeline]")?.textContent).toBe("● Ready"));
    expect(calls("kivo_whisper_check").length).toBe(2);
  });

  test("a failed download keeps offline on, shows the retry card, and Retry starts again", async () => {
    replies.assets_status = () => {
      throw new Error("no status");
    };
    replies.ensure_whisper_model = () => Promise.reject("Download failed: HTTP 503");
    const p = props();
    await openCategory(p, "Voice Controls");
    fireEvent.click(button("OFFLINE"));
    await toastShown("Offline mode needs a one-time voice model download (~465 MB).");
    fireEvent.click(button("Download Voice Model (~465 MB)"));
    await toastShown("Voice model download failed. Check your connection and retry.");
    expect(screen.getByText("Voice model download failed. Check your network connection.")).toBeTruthy();
    expect(p.onUpdateSettings).toHaveBeenLastCalledWith(expect.objectContaining({ sttOfflineMode: true }));
    fireEvent.click(button("Retry"));
    await waitFor(() => expect(calls("ensure_whisper_model")).toHaveLength(2));
  });

  test("cloud mode reads active only with the key stored and the network up, and says what is missing otherwise", async () => {
    const online = (on: boolean) => {
      Object.defineProperty(navigator, "onLine", { configurable: true, get: () => on });
      window.dispatchEvent(new Event(on ? "online" : "offline"));
    };
    const shown = () => [document.querySelector("[data-voice-mode-text]")!.textContent, document.querySelector("[data-voice-mode-badge]")!.textContent];
    try {
      await openCategory(props(), "Voice Controls");
      await waitFor(() => expect(shown()).toEqual([VOICE_CONTROL_TEXTS.cloudNoKey("Deepgram"), "CLOUD (NO KEY)"]));
      // The key saved in the card below: read again, and the mode is active.
      replies.keys_status = { deepgram: { present: true, length: 40 } };
      fireEvent.click(button("Add Key"));
      fireEvent.change(screen.getByLabelText("New Deepgram Key"), { target: { value: "dg-key" } });
      fireEvent.click(button("Save Key"));
      await waitFor(() => expect(shown()).toEqual([VOICE_CONTROL_TEXTS.cloudActive, "ONLINE (CLOUD MODE)"]));
      act(() => online(false));
      expect(shown()).toEqual([VOICE_CONTROL_TEXTS.cloudNoNetwork, "CLOUD (NO NETWORK)"]);
      act(() => online(true));
      expect(shown()).toEqual([VOICE_CONTROL_TEXTS.cloudActive, "ONLINE (CLOUD MODE)"]);
      // The engine card says the recognizer is not shipped, and never calls it bundled.
      expect(screen.getByText(VOICE_CONTROL_TEXTS.engineNote)).toBeTruthy();
      expect(document.body.textContent).not.toMatch(/bundled/i);
    } finally {
      online(true);
    }
  });

  test("CLOUD applies at once, even when the dialog is then cancelled", async () => {
    const p = props({ sttOfflineMode: true });
    await openCategory(p, "Voice Controls");
    fireEvent.click(button("CLOUD API"));
    await toastShown("Switched to Online (Cloud) Mode");
    expect(p.onUpdateSettings).toHaveBeenCalledTimes(1);
    expect(p.onUpdateSettings).toHaveBeenCalledWith(expect.objectContaining({ sttOfflineMode: false }));
    expect(screen.queryByText("Unsaved Changes")).toBeNull();
    fireEvent.click(button("Cancel"));
    expect(p.onClose).toHaveBeenCalled();
    expect(p.onUpdateSettings).toHaveBeenCalledTimes(1);
  });

  test("offline with an engine that is not ready warns; the rows show the paths and the error", async () => {
    replies.kivo_whisper_check = NO_MODEL;
    await openCategory(props({ sttOfflineMode: true }), "Voice Controls");
    await screen.findByText(VOICE_CONTROL_TEXTS.notReadyWarning);
    expect(document.querySelector("[data-engine-pipeline]")?.textContent).toBe("● Not Ready");
    const model = document.querySelector('[data-engine-row="Speech Model"]')!;
    expect(model.textContent).toContain("/data/models/ggml-small.en.bin");
    expect(model.textContent).toContain("Missing");
    expect(document.querySelector('[data-engine-row="Whisper Binary"]')!.textContent).toContain("Found");
    expect(document.querySelector("[data-engine-error]")?.textContent).toBe("Speech model not found");
  });

  test("Re-check reads Checking… while it runs; a failing check is a not-ready status with its text", async () => {
    let answer!: (v: unknown) => void;
    await openCategory(props(), "Voice Controls");
    await waitFor(() => expect(document.querySelector("[data-engine-pipeline]")?.textContent).toBe("● Ready"));
    replies.kivo_whisper_check = () => new Promise((r) => (answer = r));
    fireEvent.click(button("Re-check"));
    expect((button("Checking…") as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector("[data-engine-pipeline]")?.textContent).toBe("…");
    await act(async () => answer(Promise.reject(new Error("whisper-cli exited with status 127"))));
    expect(document.querySelector("[data-engine-pipeline]")?.textContent).toBe("● Not Ready");
    expect(document.querySelector("[data-engine-error]")?.textContent).toBe("whisper-cli exited with status 127");
    expect(document.querySelector('[data-engine-row="Whisper Binary"]')!.textContent).toContain("Missing");
  });

  test("the speech card edits the copy and keeps the key in the store", async () => {
    replies.keys_status = { deepgram: { present: true, length: 40 } };
    const p = props();
    await openCategory(p, "Voice Controls");
    await waitFor(() => expect(document.querySelector("[data-speech-key-state]")?.textContent).toBe("Set (40 characters)"));
    fireEvent.change(screen.getByLabelText("Speech Engine"), { target: { value: "assemblyai" } });
    await waitFor(() => expect(document.querySelector("[data-speech-key-state]")?.textContent).toBe("Not set"));
    expect((screen.getByLabelText("Speech Model") as HTMLInputElement).value).toBe("u3-rt-pro");
    fireEvent.click(button("Add Key"));
    fireEvent.change(screen.getByLabelText("New AssemblyAI Key"), { target: { value: " aa-secret-key " } });
    fireEvent.click(button("Save Key"));
    await waitFor(() => expect(calls("keys_set")).toHaveLength(1));
    expect(calls("keys_set")[0].args).toEqual({ name: "assemblyai", value: "aa-secret-key" });
    fireEvent.click(screen.getByRole("switch", { name: "Silence Gate" }));
    fireEvent.change(screen.getByLabelText("Idle Minutes"), { target: { value: "90" } });
    fireEvent.click(button("Advanced"));
    fireEvent.change(screen.getByLabelText("Deepgram listen address"), { target: { value: "ws://speech.example/v1/listen" } });
    expect(screen.getByText("Use a wss address (plain ws only to this computer).")).toBeTruthy();
    expect(screen.getByText("Unsaved Changes")).toBeTruthy();
    expect(document.body.textContent).not.toContain("aa-secret-key");
    expect(p.onUpdateSettings).not.toHaveBeenCalled();
    vi.useFakeTimers();
    fireEvent.click(screen.getByText("Save Changes"));
    await act(async () => void vi.advanceTimersByTime(500));
    vi.useRealTimers();
    expect(p.onUpdateSettings).toHaveBeenLastCalledWith(
      expect.objectContaining({ sttEngine: "assemblyai", sttModel: "u3-rt-pro", sttSilenceGate: true, sttAutoStopMinutes: 60, deepgramListenUrl: "ws://speech.example/v1/listen" }),
    );
  });
});

describe("the connection-lost screen", () => {
  const renderOverlay = () => {
    const onSwitchToOffline = vi.fn();
    const onDismiss = vi.fn();
    render(<ConnectionLostOverlay onSwitchToOffline={onSwitchToOffline} onDismiss={onDismiss} />);
    return { onSwitchToOffline, onDismiss };
  };
  const engine = () => document.querySelector("[data-local-engine]")!.textContent;
  const switchButton = () => button("Switch to Offline Voice") as HTMLButtonElement;

  test("Switch stays disabled while checking; ready enables it; both buttons call back", async () => {
    let answer!: (v: unknown) => void;
    replies.kivo_whisper_check = () => new Promise((r) => (answer = r));
    const { onSwitchToOffline, onDismiss } = renderOverlay();
    expect(engine()).toBe("… Checking");
    expect(switchButton().disabled).toBe(true);
    expect(screen.getByText("Status: Offline Detected • Security Protocol: High")).toBeTruthy();
    await act(async () => answer(READY));
    expect(engine()).toBe("● Ready");
    fireEvent.click(switchButton());
    fireEvent.click(button("Continue Online Anyway"));
    expect(onSwitchToOffline).toHaveBeenCalledTimes(1);
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  // [what the check does, the error shown]
  const failures: [string, () => unknown, string][] = [
    ["no reply", () => null, "No response from engine check."],
    ["a thrown text", () => Promise.reject("engine exploded"), "Engine check failed."],
    ["a thrown error", () => Promise.reject(new Error("whisper-cli missing")), "whisper-cli missing"],
    ["not ready", () => NO_MODEL, "Speech model not found"],
  ];
  test.each(failures)("%s: unavailable with its text, Switch disabled, re-check offered", async (_what, reply, text) => {
    replies.kivo_whisper_check = reply;
    const { onSwitchToOffline } = renderOverlay();
    await waitFor(() => expect(engine()).toBe("● Unavailable"));
    expect(document.querySelector("[data-engine-error]")?.textContent).toBe(text);
    expect(screen.getByText("The offline Whisper engine is not installed on this machine. Please contact your administrator.")).toBeTruthy();
    expect(switchButton().disabled).toBe(true);
    fireEvent.click(switchButton());
    expect(onSwitchToOffline).not.toHaveBeenCalled();
    replies.kivo_whisper_check = READY;
    fireEvent.click(screen.getByTitle("Re-check the local engine"));
    await waitFor(() => expect(engine()).toBe("● Ready"));
    expect(switchButton().disabled).toBe(false);
  });
});

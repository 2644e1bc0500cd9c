// The voice hub on a live model: the stored history and sizes, pins, deletions and what they record,
// Auto Sync with a pin, the translation change, leaving and background mode, the M key, and the
// hub without the semantic model.
import "./test/pageDatabase";
import { afterEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { IDBFactory } from "fake-indexeddb";
import { openKivoDB } from "../../content/db";
import { MemoryLogger } from "../../live/test/services";
import { VoiceDetection } from "../detection/detectionSetup";
import { ModelNotInstalledError } from "../detection/semantic/embedder";
import { VectorDB } from "../detection/semantic/vectorDb";
import { SpokenCommands } from "../detection/spokenCommands";
import { asHubDetection } from "./types";
import { HISTORY_KEY, PROJECTED_KEY, TRAY_WIDTH_KEY } from "./hubRules";
import { MemoryStorage, entry, esvText, setupHub } from "./test/hubHarness";

afterEach(cleanup);

const tray = () => screen.getByTestId("history-tray");
const trayRefs = () => [...tray().querySelectorAll(".vh-entry-ref")].map((e) => e.textContent);
const entryCard = (ref: string) => [...tray().querySelectorAll<HTMLElement>(".vh-entry")].find((e) => e.querySelector(".vh-entry-ref")?.textContent === ref)!;
const inEntry = (ref: string, label: RegExp | string) => within(entryCard(ref)).getByRole("button", { name: label });

function stored(list: unknown, projected?: unknown): MemoryStorage {
  const s = new MemoryStorage();
  s.setItem(HISTORY_KEY, JSON.stringify(list));
  if (projected) s.setItem(PROJECTED_KEY, JSON.stringify(projected));
  return s;
}

describe("stored state", () => {
  test("a stored history whose pinned entry is last is read back with it first; anything but a list is an empty history", async () => {
    const t = await setupHub({ storage: stored([entry(16), entry(17), entry(18, { pinned: true, pinnedAt: 5 })]) });
    await t.mount();
    expect(trayRefs()).toEqual(["John 3:18", "John 3:16", "John 3:17"]);
    expect(within(tray()).getByText("Pinned Scripture")).toBeTruthy();
    cleanup();
    const u = await setupHub({ storage: stored({ book: "John" }) });
    await u.mount();
    expect(within(tray()).getByText("No detections yet")).toBeTruthy();
  });

  test.each([
    // window width, pointer moved by, expected width
    [1000, -2000, 700],
    [1400, -2000, 850],
    [1400, +2000, 260],
    [400, -2000, 260],
  ])("a stored width of 1200 gives 380; in a %i px window a drag by %i px stops at %i and is saved", async (windowWidth, by, expected) => {
    const s = new MemoryStorage();
    s.setItem(TRAY_WIDTH_KEY, "1200");
    const t = await setupHub({ storage: s });
    Object.defineProperty(window, "innerWidth", { configurable: true, value: windowWidth });
    await t.mount();
    expect(tray().style.width).toBe("380px");
    const handle = tray().querySelector(".vh-tray-resizer")!;
    fireEvent.mouseDown(handle, { clientX: 600 });
    fireEvent.mouseMove(window, { clientX: 600 + by });
    fireEvent.mouseUp(window);
    expect(tray().style.width).toBe(`${expected}px`);
    expect(s.getItem(TRAY_WIDTH_KEY)).toBe(String(expected));
  });
});

describe("history actions", () => {
  test("pinning projects at once, pinning again unpins, pinning another moves the pin", async () => {
    const t = await setupHub({ storage: stored([entry(16), entry(17)]) });
    await t.mount();
    fireEvent.click(inEntry("John 3:17", "Pin scripture"));
    await t.settle();
    expect(t.shown().map((v) => v.verse)).toEqual([17]);
    expect(trayRefs()).toEqual(["John 3:17", "John 3:16"]);
    fireEvent.click(inEntry("John 3:17", "Unpin scripture"));
    await t.settle();
    expect(tray().querySelectorAll("[data-pinned]")).toHaveLength(0);
    expect(t.shown()).toHaveLength(1);
    fireEvent.click(inEntry("John 3:16", "Pin scripture"));
    fireEvent.click(inEntry("John 3:17", "Pin scripture"));
    await t.settle();
    expect([...tray().querySelectorAll("[data-pinned] .vh-entry-ref")].map((e) => e.textContent)).toEqual(["John 3:17"]);
    expect(t.shown().map((v) => v.verse)).toEqual([17, 16, 17]);
    // The pins are stored with the list.
    expect(JSON.parse(t.storage.getItem(HISTORY_KEY)!).filter((e: { pinned?: boolean }) => e.pinned).map((e: { verse: number }) => e.verse)).toEqual([17]);
  });

  test("deleting writes one reject line with the spoken words; projecting the passage on screen writes none, another one an override", async () => {
    const projected = entry(16, { track: 3, rawQuote: "for god so loved" });
    const t = await setupHub({ storage: stored([projected, entry(17, { track: 4, rawQuote: "sent not his son" })], projected) });
    await t.mount();
    fireEvent.click(inEntry("John 3:16", "Project"));
    await t.settle();
    expect(t.truths()).toEqual([]);
    expect(t.shown().map((v) => v.verse)).toEqual([16]);
    fireEvent.click(inEntry("John 3:17", "Project"));
    await t.settle();
    expect(t.truths()).toEqual([
      { kind: "override", transcript: "for god so loved", detected: { book: "John", chapter: 3, verse: 16, track: 3, confidence: 1 }, chosen: { book: "John", chapter: 3, verse: 17 }, at: t.clock.now() },
    ]);
    fireEvent.click(inEntry("John 3:17", "Delete detection"));
    await t.settle();
    expect(t.truths().slice(1)).toEqual([
      { kind: "reject", transcript: "sent not his son", detected: { book: "John", chapter: 3, verse: 17, track: 4, confidence: 1 }, at: t.clock.now() },
    ]);
    expect(trayRefs()).toEqual(["John 3:16"]);
    expect(t.shown().map((v) => v.verse)).toEqual([16, 17]);
    // Only transcripts and references: nothing of the settings travels in these lines.
    expect(t.logs().filter((l) => l.includes("[VOICE-TRUTH]")).join("\n")).not.toMatch(/Key|selectedBibleVersion|voiceAutoSync/);
  });

  test("Auto Sync switched on projects the newest entry, but nothing while an entry is pinned", async () => {
    const t = await setupHub({ storage: stored([entry(16), entry(17, { pinned: true, pinnedAt: 1 })]) });
    await t.mount();
    fireEvent.click(screen.getByRole("button", { name: /Auto Sync/ }));
    await t.settle();
    expect(t.model.getSnapshot().appSettings.voiceAutoSync).toBe(true);
    expect(t.shown()).toEqual([]);
    expect(t.logs()).toContain("[VoiceModeHub] Auto Sync enabled, but a verse is pinned. Skipping auto-projection.");
    cleanup();
    const u = await setupHub({ storage: stored([entry(16), entry(17)]) });
    await u.mount();
    fireEvent.click(screen.getByRole("button", { name: /Auto Sync/ }));
    await u.settle();
    expect(u.shown().map((v) => v.verse)).toEqual([16]);
  });
});

describe("translations", () => {
  test("ESV chosen in the header with John 3:16 in KJV on screen: John 3:16 in ESV goes out and the history is read again in ESV", async () => {
    const projected = entry(16);
    const t = await setupHub({ storage: stored([projected, entry(17)], projected) });
    await t.mount();
    fireEvent.click(screen.getByRole("button", { name: /Bible Version/ }));
    const list = screen.getByRole("listbox", { name: "Select Translation" });
    // Listed but not installed: marked and not chosen.
    const niv = within(list).getByRole("option", { name: /NIV/ });
    expect(niv.textContent).toContain("not installed");
    expect((niv as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(niv);
    fireEvent.click(within(list).getByRole("option", { name: /ESV/ }));
    await t.settle();
    await t.settle();
    expect(t.shown().map((v) => [v.verse, v.version, v.text])).toEqual([[16, "ESV", esvText("John", 3, 16)]]);
    expect(t.model.getSnapshot().appSettings.selectedBibleVersion).toBe("ESV");
    expect(t.bible.defaultId).toBe("ESV");
    const history = JSON.parse(t.storage.getItem(HISTORY_KEY)!) as Array<{ verse: number; version: string; text: string }>;
    expect(history.map((e) => [e.verse, e.version, e.text])).toEqual([
      [16, "ESV", esvText("John", 3, 16)],
      [17, "ESV", esvText("John", 3, 17)],
    ]);
    expect(t.logs()).toContain("[VoiceModeHub] Syncing default Bible version: ESV");
  });
});

describe("leaving and background mode", () => {
  test("exit and re-enter gives an empty history, while background mode keeps it", async () => {
    const s = stored([entry(16), entry(17)]);
    const t = await setupHub({ storage: s });
    const first = await t.mount();
    fireEvent.click(screen.getByRole("button", { name: "ENABLE BACKGROUND MODE" }));
    await t.settle();
    expect(t.calls.minimise).toBe(1);
    expect(trayRefs()).toEqual(["John 3:16", "John 3:17"]);
    fireEvent.click(screen.getByRole("button", { name: "EXIT VOICE MODE" }));
    expect(t.calls.disable).toBe(1);
    first.unmount();
    expect(s.getItem(HISTORY_KEY)).toBeNull();
    await t.mount();
    expect(within(tray()).getByText("No detections yet")).toBeTruthy();
  });

  test("the key M toggles the microphone, but not while typing in an input, nor in background mode", async () => {
    const t = await setupHub();
    await t.mount();
    const control = () => screen.getByRole("button", { name: /^Microphone\s*Mic/ });
    // The operator's switch, and what the control says of the microphone.
    const micSwitch = () => control().getAttribute("data-switch");
    const micState = () => control().querySelector(".vh-control-state")!.textContent;
    expect([micSwitch(), micState()]).toEqual(["off", "Mic OFF"]);
    fireEvent.keyDown(window, { key: "m" });
    expect(micSwitch()).toBe("on");
    // No session is registered: no microphone opened, and the control says so instead of pretending to listen.
    await t.settle();
    expect(screen.getAllByText("Speech recognition is not available in this build.").length).toBeGreaterThan(0);
    expect([micState(), control().querySelector(".vh-control-line")!.textContent, control().querySelector(".vh-badge")!.textContent]).toEqual(["Mic OFF", "Not set up — see header", "Not Set Up"]);
    expect(document.querySelector(".vh-title .vh-badge")!.textContent).toBe("Not Set Up");
    expect(control().hasAttribute("data-on")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "QUICK BIBLE" }));
    await t.settle();
    const search = screen.getByRole("textbox", { name: "Search the Bible" });
    fireEvent.keyDown(search, { key: "m" });
    expect(micSwitch()).toBe("on");
    fireEvent.keyDown(window, { key: "M" });
    expect([micSwitch(), micState()]).toEqual(["off", "Mic OFF"]);
    t.setFront(false);
    fireEvent.keyDown(window, { key: "m" });
    expect(micSwitch()).toBe("off");
  });
});

describe("the semantic model", () => {
  test("without the model the hub says so, and Auto Sync, the microphone and spoken references keep working", async () => {
    const logger = new MemoryLogger();
    const db = openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
    const vectorDb = new VectorDB({ logger, db: () => db, createWorker: null, locate: () => Promise.reject(new ModelNotInstalledError()) });
    let detection: VoiceDetection | null = null;
    const t = await setupHub({
      createDetection: (projection, router) => {
        const commands = new SpokenCommands({ logger, run: (a) => void projection.runVoiceAction(a) });
        detection = new VoiceDetection({
          ai: { hasClient: false, chat: () => Promise.reject(new Error("no AI client")) },
          projection, router, commands, logger, vectorDb,
          settings: () => t.model.getSnapshot().appSettings,
          verses: { countVerses: async () => 0, getAllVerses: async () => [] },
          storage: null,
        });
        return asHubDetection(detection);
      },
    });
    await t.mount();
    expect(await screen.findByText("Semantic search unavailable: model not installed")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Auto Sync/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Microphone\s*Mic/ }));
    await t.settle();
    expect(t.model.getSnapshot().appSettings.voiceAutoSync).toBe(true);
    expect(screen.getByRole("button", { name: /^Microphone\s*Mic/ }).getAttribute("data-switch")).toBe("on");
    await act(async () => void (await detection!.handleTranscript("turn with me to John chapter 3 verse 16", { isFinal: true, isWindow: false })));
    await t.settle(200);
    expect(t.shown().map((v) => [v.book, v.chapter, v.verse])).toEqual([["John", 3, 16]]);
    expect(trayRefs()).toEqual(["John 3:16"]);
    expect(document.querySelector(".vh-transcript-lines")!.textContent).toContain("turn with me to John chapter 3 verse 16");
  });
});

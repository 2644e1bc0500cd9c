// The work an output page does per message: a full state heard again (the same run and number on
// another route) draws nothing, and one whose only change is the game state draws only the window
// that shows the game, and there only its game view.
import { act, cleanup, render } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import type { OutputType } from "../live/types";
import * as audience from "../content/audience";
import { OutputPage } from "./OutputPage";
import { OutputStore } from "./outputStore";

// What the audience window works out each time it is drawn, watched (and done as ever).
vi.mock(import("../content/audience"), { spy: true });

// The pages' own clocks (the stage display's time of day) stand still: every draw counted is a message's.
beforeEach(() => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const VERSE = { type: "bible", verse: { id: "KJV:John:3:16", book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV", translation: "KJV" } };
const STYLE = { fontFamily: "", lowerThird: { enabled: true, currentMode: "scripture" }, marquee: { enabled: true, text: "Welcome" } };
const BASE = { liveTab: "bible", liveItem: "KJV:John:3:16", liveSlide: 16, isProjecting: true, isClear: false, isBlackout: false, resolvedContent: VERSE, styleSettings: STYLE };
const frame = (gsc: number, payload: Record<string, unknown>) => ({ type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload: { ...BASE, ...payload }, gsc, epoch: "run1", priority: 4, timestamp: 1 } });
// The live poll live: the audience window draws it from the game state.
const GAME = { liveTab: "games", liveItem: "game:live-poll", liveSlide: 0, resolvedContent: { type: "games" } };
const poll = (votes: number[]) => ({ gameId: "game:live-poll", phase: "voting", question: "Which?", options: ["A", "B"], optionCount: 2, votes, totalVotes: votes[0] + votes[1] });
const noSettings = { getAppSettings: async () => null, getProjectorSettings: async () => null } as never;

/** An output page on a host that delivers the relays' event; counts the page's React commits. */
async function outputPage(type: OutputType) {
  const host = new FakeHost();
  const store = new OutputStore({ type });
  let commits = 0;
  render(
    <Profiler id={type} onRender={() => void (commits += 1)}>
      <OutputPage hash={`#projection?type=${type}`} bridge={createIpcRenderer(host)} store={store} settings={noSettings} />
    </Profiler>,
  );
  const hear = async (value: unknown) => act(async () => host.deliver("sync_projection_data", value));
  await hear(frame(1, { ...GAME, liveGameData: null }));
  // The audience window's game view is loaded on first use: it is on screen before anything is counted.
  await act(async () => void (await vi.dynamicImportSettled()));
  if (type === "main") await vi.waitFor(() => expect(document.querySelector(".kivo-poll")).toBeTruthy());
  return { store, hear, commits: () => commits };
}

describe("output page work per message", () => {
  it.each<[OutputType, number]>([
    // The game view alone: its mirror takes the state key by key as it renders, not in a second draw.
    ["main", 1],
    ["stage", 0],
    ["lowerthird", 0],
  ])("%s: a repeat draws nothing; a game-only change draws %i times", async (type, gameDraws) => {
    const p = await outputPage(type);
    const shown = p.store.getSnapshot();
    const before = p.commits();
    await p.hear(frame(1, { ...GAME, liveGameData: poll([9, 0]) }));
    expect(p.commits() - before).toBe(0);
    expect(p.store.getSnapshot()).toBe(shown);

    const windowDraws = vi.mocked(audience.audienceContent).mock.calls.length;
    await p.hear(frame(2, { ...GAME, liveGameData: poll([1, 0]) }));
    expect(p.commits() - before).toBe(gameDraws);
    // The game's view is drawn, not the window around it.
    expect(vi.mocked(audience.audienceContent).mock.calls.length - windowDraws).toBe(0);
    const after = p.store.getSnapshot();
    // Only the game state is a new value; every other field keeps the object the page had.
    for (const k of Object.keys(after) as (keyof typeof after)[]) if (k !== "liveGameData") expect(after[k], k).toBe(shown[k]);
  });
});

describe("the game's own route", () => {
  it("the audience draws each change on the state it holds, keeps it over an older full state, and asks for the whole state when it missed one", async () => {
    const host = new FakeHost();
    const store = new OutputStore({ type: "main" });
    render(<OutputPage hash="#projection?type=main" bridge={createIpcRenderer(host)} store={store} settings={noSettings} />);
    const whole = (gsc: number, game: unknown) => act(async () => host.deliver("sync_projection_data", frame(gsc, { ...GAME, liveGameData: game })));
    const change = (seq: number, question: string) =>
      act(async () => host.deliver("sync_game_state", { gameId: "game:live-poll", gameRun: "r", gameSeq: seq, gameBase: seq - 1, question }));
    const shown = () => document.querySelector(".kivo-poll-question")?.textContent;
    const asked = () => host.calls.filter((c) => c.cmd === "sync_request_initial_data").length;
    const at = (seq: number, question: string) => ({ ...poll([0, 0]), question, gameRun: "r", gameSeq: seq });
    await whole(1, at(1, "Q1"));
    await act(async () => void (await vi.dynamicImportSettled()));
    await vi.waitFor(() => expect(shown()).toBe("Q1"));
    const askedAtStart = asked();
    await change(2, "Q2");
    expect(shown()).toBe("Q2");
    expect(store.getSnapshot().liveGameData).toEqual(at(2, "Q2"));
    // A full state that left before that change, heard after it (the other route was slower).
    await whole(2, at(1, "Q1"));
    expect(shown()).toBe("Q2");
    // A change whose base this page never held: it stays as it is and asks, once however many come.
    await change(4, "Q4");
    await change(5, "Q5");
    expect(shown()).toBe("Q2");
    expect(asked() - askedAtStart).toBe(1);
    // The whole state the console answers with puts it right, and the changes after it apply.
    await whole(3, at(5, "Q5"));
    expect(shown()).toBe("Q5");
    await change(6, "Q6");
    expect(shown()).toBe("Q6");
  });
});

// Must come first: the reader of React's commits is in place before react-dom loads.
import { recordDrawn, type DrawnComponent } from "./test/commits";
import "fake-indexeddb/auto";
import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { IpcRenderer } from "../bridge";
import { realClock } from "../core/clock";
import { GamesTab, RELAY_INTERVAL_MS } from "../games";
import type { LiveModel } from "../live/model";
import { consoleGames } from "./games";
import { LibraryPanel } from "../library/panels/LibraryPanel";
import { DEFAULT_TAB_ORDER } from "../library/panels/tabOrder";
import { harness } from "../library/test/panelHarness";
import { createLiveModel } from "../live/model";
import { handleConsoleKey } from "../live/keyboard";
import { makeServices } from "../live/test/fixture";
import { ConsoleStore } from "./consoleState";
import { consoleHandlers, type ConsoleEventContext } from "./events";
import { MonitorColumn } from "./monitors";
import { defaultAppSettings } from "../settings/defaults";
import { ConsoleRoot, type ConsoleSettings } from "./ConsoleRoot";
import { quietBridge } from "./test/quietBridge";

afterEach(cleanup);
const slow = { timeout: 10000 };

/** What the console sent on the game's own route, in order. */
let games: Record<string, unknown>[] = [];
const gameBridge = { sync_game_state: async ({ data }: { data: Record<string, unknown> }) => void games.push(data) } as unknown as IpcRenderer;

/** The games' clock: real timers, and a time the tests move on, so the relay lets each state through at once. */
let gameNow = 0;
const gameClock = { ...realClock, now: () => Date.now() + gameNow };

/** A state of the live poll as its view reports it, the relay's interval since the last one over. */
function relayVotes(model: LiveModel, i: number) {
  gameNow += RELAY_INTERVAL_MS + 1;
  consoleGames(model).relay.report("game:live-poll", { phase: "voting", question: "Which?", options: ["A", "B"], optionCount: 2, votes: [i, 0], totalVotes: i });
}

async function consoleSetup() {
  const services = makeServices();
  const model = createLiveModel(services);
  games = [];
  consoleGames(model, gameClock, () => gameBridge);
  const ctx: ConsoleEventContext = {
    model,
    store: new ConsoleStore(),
    logger: services.logger,
    toast: { success: () => {}, error: () => {}, info: () => {}, message: () => {} },
    setVoiceMode: () => {},
    setConnection: () => {},
    openDialog: () => {},
  };
  const storage = new Map<string, string>();
  const store = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) };
  function Column() {
    return <MonitorColumn model={model} bus={null} storage={store} />;
  }
  // Every commit of the monitor column, whichever of its panels was drawn.
  const commits = { n: 0 };
  const view = render(
    <Profiler id="monitors" onRender={() => void (commits.n += 1)}>
      <Column />
    </Profiler>,
  );
  const run = async (fn: () => unknown) => {
    await act(async () => {
      await fn();
      await model.idle();
    });
  };
  return { model, view, run, commits, menu: consoleHandlers(ctx) };
}

describe("choosing a game in the console", () => {
  it("a menu trigger only previews; the preview hint names the poll's keys", async () => {
    const { model, view, run, menu } = await consoleSetup();
    const before = model.getSnapshot();
    await run(() => menu["menu_trigger_game"]("game:live-poll"));
    const s = model.getSnapshot();
    expect([s.activeTab, s.previewItem, s.liveTab, s.liveItem, s.isProjecting]).toEqual(["games", "game:live-poll", before.liveTab, before.liveItem, false]);
    await waitFor(() => expect(view.container.querySelector(".kivo-preview-panel .kivo-poll")).toBeTruthy(), slow);
    expect(view.container.querySelector(".kivo-live-panel")).toBeNull();
    expect(view.container.querySelector(".kivo-games-hint")!.textContent).toBe("Keyboard: [1-4] or [A-D] Record a pick");
    // Not live: the previewed poll's state does not reach the outputs.
    expect(model.getSnapshot().liveGameData).toBeNull();
    // The previewed game takes the keys: the plain letters stand aside, Ctrl shortcuts do not.
    expect(handleConsoleKey(model, { key: "b" })).toBe(false);
    expect(model.getSnapshot().isBlackout).toBe(false);
    view.unmount();
    expect(handleConsoleKey(model, { key: "b" })).toBe(true);
  });

  it('"Open Games Dashboard" with a song previewed shows the idle screen', async () => {
    const { model, view, run, menu } = await consoleSetup();
    await run(() => model.selectPreviewItem("song:1", 0));
    await run(() => menu["menu_open_tab"]("games"));
    expect(model.getSnapshot()).toEqual(expect.objectContaining({ activeTab: "games", selectedContextId: "" }));
    await waitFor(() => expect(view.container.querySelector(".kivo-preview-panel .kivo-game-idle")).toBeTruthy(), slow);
    expect(view.container.querySelector(".kivo-games-hint")).toBeNull();
  });

  it("the live game reaches the outputs with its id; previewing another card leaves it alone; off the games tab the poll shows its live placeholder", async () => {
    const { model, view, run } = await consoleSetup();
    await run(() => model.selectTab("games"));
    await run(() => model.selectPreviewItem("game:live-poll", 0));
    await run(() => model.quickLive("games", "game:live-poll", 0, false));
    await waitFor(() => expect(model.getSnapshot().liveGameData).toEqual(expect.objectContaining({ gameId: "game:live-poll", phase: "setup" })), slow);
    const first = model.getSnapshot().liveGameData;
    await run(() => model.selectPreviewItem("game:bible-trivia", 0));
    await waitFor(() => expect(view.container.querySelector(".kivo-preview-panel .kivo-trivia[data-screen='menu']")).toBeTruthy(), slow);
    expect(model.getSnapshot().liveGameData).toBe(first);
    await run(() => model.selectTab("songs"));
    await waitFor(() => expect(view.container.querySelector(".kivo-live-panel")?.textContent).toContain("Live Poll Active"), slow);
    expect(model.getSnapshot().liveGameData).toBe(first);
  });

  it("a game state the live game sends draws no panel of the console, on the games tab or another", async () => {
    const { model, run, commits } = await consoleSetup();
    await run(() => model.selectTab("games"));
    await run(() => model.selectPreviewItem("game:live-poll", 0));
    await run(() => model.quickLive("games", "game:live-poll", 0, false));
    await waitFor(() => expect(model.getSnapshot().liveGameData).toEqual(expect.objectContaining({ gameId: "game:live-poll" })), slow);
    for (const tab of ["games", "songs"]) {
      await run(() => model.selectTab(tab));
      // Until the tab's own drawing is over: no commit for 100 ms.
      for (let n = -1; n !== commits.n; ) {
        n = commits.n;
        await new Promise((r) => setTimeout(r, 100));
      }
      const before = commits.n;
      const whole: unknown[] = [];
      const { publisher } = model.services;
      const syncState = publisher.syncState;
      publisher.syncState = (state) => void whole.push(state.liveGameData);
      await run(() => relayVotes(model, 0));
      const from = games.length;
      for (let i = 1; i <= 3; i++) await run(() => relayVotes(model, i));
      publisher.syncState = syncState;
      // Each goes out on the game's own route as what changed alone, and no whole live state goes for it.
      expect(whole, tab).toEqual([]);
      expect(games.slice(from).map(({ gameRun: _, gameSeq: __, gameBase: ___, ...change }) => change), tab).toEqual(
        [1, 2, 3].map((i) => ({ gameId: "game:live-poll", votes: [i, 0], totalVotes: i })));
      // The model holds the whole state for the full messages that go for other reasons.
      expect(model.getSnapshot().liveGameData, tab).toEqual(expect.objectContaining({ gameId: "game:live-poll", phase: "voting", votes: [3, 0] }));
      expect(commits.n - before, tab).toBe(0);
    }
  });
});

describe("the whole console while a game runs", () => {
  it("a game state the live game sends draws nothing of the console window, on the games tab or another", async () => {
    const bridge = quietBridge();
    const settings: ConsoleSettings = {
      getAppSettings: async () => ({ ...defaultAppSettings() }) as never, getProjectorSettings: async () => null, getActiveBackground: async () => null,
      saveAppSettings: async () => {}, saveProjectorSettings: async () => {}, saveActiveBackground: async () => {}, isTourCompleted: async () => true, setTourCompleted: async () => {},
    };
    const model = createLiveModel(makeServices());
    consoleGames(model, gameClock, () => gameBridge);
    const view = render(<ConsoleRoot deps={{ bridge, settings, model, splashMs: 0, holdMs: 0 }} />);
    await waitFor(() => expect(view.container.querySelector("#kivo-bottom-status-bar")).not.toBeNull(), slow);
    const run = (fn: () => unknown) => act(async () => { await fn(); await model.idle(); });
    await run(async () => {
      model.selectTab("games");
      await model.selectPreviewItem("game:live-poll", 0);
      await model.quickLive("games", "game:live-poll", 0, false);
    });
    await waitFor(() => expect(model.getSnapshot().liveGameData).toBeTruthy(), slow);
    for (const tab of ["games", "songs"]) {
      await run(async () => {
        model.selectTab(tab);
        await new Promise((r) => setTimeout(r, 200));
      });
      const rec = recordDrawn();
      for (let i = 1; i <= 3; i++) await run(() => relayVotes(model, i));
      rec.stop();
      // The status bar's clock draws on its own at each second, whatever the game sends.
      const ticking = (d: DrawnComponent) => d.elements.length > 0 && d.elements.every((e) => !!e.closest(".kivo-clock"));
      expect(rec.drawn.filter((d) => !ticking(d)).map((d) => d.name), tab).toEqual([]);
    }
  });
});

describe("the games tab in the library", () => {
  it("has five cards and no search field", async () => {
    const h = harness();
    const view = render(
      h.wrap(
        <LibraryPanel activeTab="games" tabOrder={[...DEFAULT_TAB_ORDER]} selectedItemId="" selectedContextId="" currentSlide={0} {...h.callbacks}
          hosted={{ games: () => <GamesTab selectedItemId="" onSelectItem={() => {}} onQuickLive={() => {}} /> }} />,
      ),
    );
    await act(async () => {});
    expect(view.container.querySelectorAll(".kivo-game-card")).toHaveLength(5);
    expect(view.container.querySelector(".kivo-lib-search")).toBeNull();
    fireEvent.click(view.container.querySelector("[data-game='game:animal-sounds']")!);
  });
});

import "fake-indexeddb/auto";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { defaultAppSettings, defaultLowerThirdModes, defaultMarquee, defaultProjectorStyle } from "./defaults";
import { IDBFactory } from "fake-indexeddb";
import { closeKivoDB, getKivoDB } from "../content/db";
import { mergeAppSettings, mergeProjectorStyle } from "./merge";
import { SettingsService, UNSYNCED_KEY } from "./SettingsService";
import { fakeBridge } from "../bridge/fakeHost";

// The settings table of the core as the commands see it; failures can be switched on.
function tableBridge() {
  const rows = new Map<string, string>();
  const state = { failGet: false, failSet: false };
  const { bridge } = fakeBridge(async (channel: string, args: { key: string; value?: string }) => {
      if (channel === "settings_get") {
        if (state.failGet) throw "database is locked";
        return rows.has(args.key) ? rows.get(args.key)! : null;
      }
      if (channel === "settings_set") {
        if (state.failSet) throw "disk I/O error";
        rows.set(args.key, args.value!);
        return null;
      }
      throw `Command ${channel} not found`;
    });
  return { rows, state, bridge };
}

function service(bridge: unknown, notify = vi.fn()) {
  return new SettingsService({ bridge: () => bridge as never, db: getKivoDB, notifySaveFailed: notify });
}

beforeEach(async () => {
  localStorage.clear();
  await closeKivoDB();
  globalThis.indexedDB = new IDBFactory(); // a fresh browser-side database per test
});

describe("merging stored records over the defaults", () => {
  const d = defaultProjectorStyle();
  test.each([
    ["nothing stored", undefined, (s: ReturnType<typeof mergeProjectorStyle>) => expect(s).toEqual(d)],
    ["only fontSize 90", { fontSize: 90 }, (s: any) => {
      expect(s).toEqual({ ...d, fontSize: 90 });
      expect(s.songStyle.teleprompter.animationMode).toBe("apple-bloom");
    }],
    ["a partial song style with a partial teleprompter", { songStyle: { fontSize: 50, teleprompter: { enabled: true } } }, (s: any) => {
      expect(s.songStyle.fontSize).toBe(50);
      expect(s.songStyle.fontWeight).toBe("800");
      expect(s.songStyle.teleprompter).toEqual({ ...d.songStyle.teleprompter, enabled: true });
      expect(s.songStyle.transition).toEqual(d.songStyle.transition);
    }],
    ["a partial note transition", { noteStyle: { transition: { inTransition: "none" } } }, (s: any) => {
      expect(s.noteStyle.transition).toEqual({ ...d.noteStyle.transition, inTransition: "none" });
      expect(s.noteStyle.fontWeight).toBe("normal");
    }],
    ["partial bible and slide transitions", { bibleTransition: { transitionDuration: 900 }, slideTransition: { outTransition: "zoomOut" } }, (s: any) => {
      expect(s.bibleTransition).toEqual({ inTransition: "fadeIn", outTransition: "fadeOut", transitionDuration: 900 });
      expect(s.slideTransition.outTransition).toBe("zoomOut");
      expect(s.slideTransition.inTransition).toBe("fadeIn");
    }],
    ["a lower third without modes", { lowerThird: { enabled: true, bandColor: "#112233" } }, (s: any) => {
      expect(s.lowerThird.enabled).toBe(true);
      expect(s.lowerThird.bandColor).toBe("#112233");
      expect(s.lowerThird.currentMode).toBe("speaker_tag");
      expect(s.lowerThird.modes).toEqual(defaultLowerThirdModes());
    }],
    ["a lower third with its own modes", { lowerThird: { currentMode: "lyric", modes: { lyric: { fontSize: 10 } } } }, (s: any) => {
      expect(s.lowerThird).toEqual({ currentMode: "lyric", modes: { lyric: { fontSize: 10 } } });
    }],
    ["a marquee with only enabled and text", { marquee: { enabled: true, text: "Hi" } }, (s: any) => {
      expect(s.marquee).toEqual({ ...defaultMarquee(), enabled: true, text: "Hi" });
    }],
    ["a countdown with only a duration", { countdown: { duration: 60 } }, (s: any) => {
      expect(s.countdown.duration).toBe(60);
      expect(s.countdown.completedMessage).toBe("Service Starting Soon");
    }],
  ])("%s", (_name, stored, check) => check(mergeProjectorStyle(stored)));

  test("app settings: one level, and an empty NDI list gets the three defaults", () => {
    const s = mergeAppSettings({ theme: "monokai", ndiOutputs: [], monitorRoles: { "monitor-1": "stage" } });
    expect(s.theme).toBe("monokai");
    expect(s.monitorRoles).toEqual({ "monitor-1": "stage" });
    expect(s.ndiOutputs.map((o) => o.id)).toEqual(["ndi-main-default", "ndi-lowerthird-default", "ndi-stage-default"]);
    expect(s.voiceCommands).toHaveLength(13);
    expect(mergeAppSettings(null)).toEqual(defaultAppSettings());
  });

  test("the merge does not share default objects between calls", () => {
    const a = mergeProjectorStyle({});
    a.songStyle.teleprompter.enabled = true;
    expect(mergeProjectorStyle({}).songStyle.teleprompter.enabled).toBe(false);
  });
});

describe("SettingsService over the table and the browser-side store", () => {
  test("a fresh install gives the defaults and writes nothing", async () => {
    const { bridge, rows } = tableBridge();
    const s = service(bridge);
    expect(await s.getProjectorSettings()).toEqual(defaultProjectorStyle());
    expect(await s.getAppSettings()).toEqual(defaultAppSettings());
    expect(await s.getActiveBackground()).toEqual({ liveBgImage: "", liveBgVideo: "", liveBgAudio: "", liveBgColor: "" });
    expect(rows.size).toBe(0);
  });

  test("a value only in the browser-side store is returned and copied up; invalid JSON is replaced", async () => {
    const { bridge, rows } = tableBridge();
    rows.set("app_general", "{not json");
    const db = await getKivoDB();
    await db.put("settings", { theme: "kivo-amber" }, "app_general");
    await db.put("settings", { fontSize: 90 }, "projector_style");
    const s = service(bridge);
    expect((await s.getAppSettings()).theme).toBe("kivo-amber");
    expect(JSON.parse(rows.get("app_general")!)).toEqual({ theme: "kivo-amber" });
    expect((await s.getProjectorSettings()).fontSize).toBe(90);
    expect(JSON.parse(rows.get("projector_style")!)).toEqual({ fontSize: 90 });
    // The next load reads the table.
    rows.set("projector_style", JSON.stringify({ fontSize: 20 }));
    expect((await s.getProjectorSettings()).fontSize).toBe(20);
  });

  test("a save writes both places; the table wins over the browser-side copy", async () => {
    const { bridge, rows } = tableBridge();
    const s = service(bridge);
    await s.saveActiveBackground({ liveBgImage: "a.png", liveBgVideo: "", liveBgAudio: "", liveBgColor: "#000000" });
    expect(JSON.parse(rows.get("active_background")!).liveBgImage).toBe("a.png");
    expect(await (await getKivoDB()).get("settings", "active_background")).toMatchObject({ liveBgImage: "a.png" });
    rows.set("active_background", JSON.stringify({ liveBgImage: "b.png" }));
    expect((await s.getActiveBackground()).liveBgImage).toBe("b.png");
  });

  test("a failed database write tells the operator and the newer value survives the next load", async () => {
    const { bridge, rows, state } = tableBridge();
    const notify = vi.fn();
    const s = service(bridge, notify);
    await s.saveAppSettings({ ...defaultAppSettings(), theme: "github-dark" });
    state.failSet = true;
    await s.saveAppSettings({ ...defaultAppSettings(), theme: "kivo-velvet" }); // does not throw
    expect(notify).toHaveBeenCalledWith("app settings", "disk I/O error");
    expect(JSON.parse(rows.get("app_general")!).theme).toBe("github-dark");
    expect(JSON.parse(localStorage.getItem(UNSYNCED_KEY)!)).toEqual(["app_general"]);
    // Still failing: the browser-side copy is used and stays marked.
    expect((await s.getAppSettings()).theme).toBe("kivo-velvet");
    state.failSet = false;
    expect((await s.getAppSettings()).theme).toBe("kivo-velvet");
    expect(JSON.parse(rows.get("app_general")!).theme).toBe("kivo-velvet");
    expect(localStorage.getItem(UNSYNCED_KEY)).toBeNull();
  });

  test("a failed database read falls back to the browser-side store; a failed store read fails the load", async () => {
    const { bridge, state } = tableBridge();
    state.failGet = true;
    await (await getKivoDB()).put("settings", { theme: "monokai" }, "app_general");
    expect((await service(bridge).getAppSettings()).theme).toBe("monokai");
    const broken = new SettingsService({ bridge: () => bridge as never, db: () => Promise.reject(new Error("no db")), notifySaveFailed: vi.fn() });
    await expect(broken.getAppSettings()).rejects.toThrow("no db");
    await expect(broken.saveAppSettings(defaultAppSettings())).rejects.toThrow("no db");
  });

  test.each([
    ["localStorage", () => localStorage.setItem("kivo_tour_completed", "true"), true],
    ["the table, plain", (rows: Map<string, string>) => rows.set("tour_completed", "true"), true],
    ["the table, JSON string form", (rows: Map<string, string>) => rows.set("tour_completed", '"true"'), true],
    ["the browser-side store", async () => (await getKivoDB()).put("settings", true, "tour_completed"), true],
    ["nowhere", () => {}, false],
  ])("tour flag found in %s", async (_n, seed, expected) => {
    const { bridge, rows } = tableBridge();
    await seed(rows);
    expect(await service(bridge).isTourCompleted()).toBe(expected);
    expect(localStorage.getItem("kivo_tour_completed") === "true").toBe(expected);
  });

  test("setTourCompleted writes all three places, going on past failures", async () => {
    const { bridge, rows, state } = tableBridge();
    await service(bridge).setTourCompleted();
    expect(rows.get("tour_completed")).toBe("true");
    expect(await (await getKivoDB()).get("settings", "tour_completed")).toBe(true);
    state.failSet = true;
    await expect(service(bridge).setTourCompleted()).resolves.toBeUndefined();
  });
});

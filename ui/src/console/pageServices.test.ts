import "fake-indexeddb/auto";
import { describe, expect, it } from "vitest";
import * as live from "../live/test/services";
import { settingsService } from "../settings/SettingsService";
import { songService } from "../library/songs";
import { noteService } from "../library/notes";
import { bookmarkService } from "../library/bookmarks";
import { presentationService } from "../library/presentationService";
import { pageServices } from "./pageServices";

const memoryKinds = (Object.values(live) as unknown[]).filter((v): v is new (...a: never[]) => unknown => typeof v === "function" && /^Memory/.test(v.name));

describe("the console's page services", () => {
  it("holds no in-memory stand-in, with or without the core", () => {
    expect(memoryKinds.length).toBeGreaterThan(5);
    const withBridge = pageServices({ invoke: async () => null, send: () => {} } as never, settingsService as never);
    for (const services of [pageServices(undefined, settingsService as never), withBridge]) {
      for (const [name, service] of Object.entries(services)) {
        for (const Kind of memoryKinds) expect(service instanceof Kind, `${name} is a ${Kind.name}`).toBe(false);
      }
      expect(services.songs).toBe(songService);
      expect(services.notes).toBe(noteService);
      expect(services.bookmarks).toBe(bookmarkService);
      expect(services.presentations).toBe(presentationService);
    }
  });

  it("saves the active background through the settings and refuses output windows outside the host", async () => {
    const saved: unknown[] = [];
    const settings = {
      getAppSettings: async () => null, saveAppSettings: async () => {}, getProjectorSettings: async () => null,
      saveProjectorSettings: async () => {}, saveActiveBackground: async (bg: unknown) => void saved.push(bg),
    };
    const services = pageServices(undefined, settings);
    const bg = { liveBgImage: "a.png", liveBgVideo: "", liveBgAudio: "", liveBgColor: "" };
    await services.settings.saveActiveBackground(bg);
    expect(saved).toEqual([bg]);
    await expect(services.outputs.open(null, "main")).rejects.toThrow("Output windows are not available outside the desktop program.");
  });
});

// Keys an earlier version kept in "app_general" leave the page's copies for the core's key store
// when the settings load, against the real core (kivo-invoke).
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { createIpcRenderer } from "../bridge/bridge";
import { CoreHost } from "../bridge/test/coreHost";
import { readKeyStatus } from "./aiSettings";
import { closeKivoDB, getKivoDB } from "../content/db";
import { SettingsService } from "./SettingsService";

let host: CoreHost;
let ipc: ReturnType<typeof createIpcRenderer>;
let settings: SettingsService;

beforeEach(async () => {
  localStorage.clear();
  await closeKivoDB();
  globalThis.indexedDB = new IDBFactory();
  host = new CoreHost();
  ipc = createIpcRenderer(host);
  settings = new SettingsService({ bridge: () => ipc, db: getKivoDB, notifySaveFailed: vi.fn() });
});

afterEach(() => host.dispose());

const tableRecord = async () => JSON.parse((await ipc.settings_get({ key: "app_general" })) ?? "null");
const pageRecord = async () => (await getKivoDB()).get("settings", "app_general");

test("keys only the browser store still holds move to the key store and are blanked there", async () => {
  await ipc.settings_set({ key: "app_general", value: JSON.stringify({ theme: "kivo-monochrome", aiApiKey: "" }) });
  await (await getKivoDB()).put("settings", { theme: "kivo-monochrome", aiApiKey: " sk-page-key ", sttApiKey: "aai-key", sttEngine: "assemblyai" }, "app_general");

  const app = await settings.getAppSettings();
  expect(app.theme).toBe("kivo-monochrome");
  expect(JSON.stringify(app)).not.toContain("sk-page-key");
  const keys = await readKeyStatus(() => ipc);
  expect(keys.ai).toEqual({ present: true, length: "sk-page-key".length });
  expect(keys.assemblyai).toEqual({ present: true, length: "aai-key".length });
  expect(keys.deepgram.present).toBe(false);
  expect(await pageRecord()).toMatchObject({ aiApiKey: "", sttApiKey: "", sttEngine: "assemblyai" });
  expect(await tableRecord()).toEqual({ theme: "kivo-monochrome", aiApiKey: "" });
});

test("a key the store holds already is kept, and the old one is blanked anyway", async () => {
  await ipc.keys_set({ name: "ai", value: "sk-current" });
  await (await getKivoDB()).put("settings", { aiApiKey: "sk-older", theme: "t" }, "app_general");
  await settings.getAppSettings();
  expect((await readKeyStatus(() => ipc)).ai.length).toBe("sk-current".length);
  expect(await pageRecord()).toMatchObject({ aiApiKey: "" });
  expect(await tableRecord()).toMatchObject({ aiApiKey: "", theme: "t" });
});

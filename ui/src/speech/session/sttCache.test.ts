// The cached speech credentials against the real core's key store (kivo-invoke): an entry an
// earlier run left in page storage moves into the store once and is deleted; the record then
// reads back with the store's key for its provider, and a working connection replaces it.
import { afterEach, beforeEach, expect, test } from "vitest";
import { createIpcRenderer, type IpcRenderer } from "../../bridge/bridge";
import { CoreHost } from "../../bridge/test/coreHost";
import { readKeyStatus } from "../../settings/aiSettings";
import { moveOldSttCache, readSttCache, STT_CACHE_KEY, writeSttCache } from "./sttCache";

let host: CoreHost;
let bridge: IpcRenderer;
const b = () => bridge;

beforeEach(() => {
  host = new CoreHost();
  bridge = createIpcRenderer(host);
  window.localStorage.clear();
});

afterEach(() => host.dispose());

test("an old page-storage entry moves into the key store once and leaves page storage", { timeout: 30000 }, async () => {
  window.localStorage.setItem(STT_CACHE_KEY, JSON.stringify({ provider: "assemblyai", key: " aai-old-key ", model: "u3-rt-pro" }));
  expect(await moveOldSttCache(window.localStorage, b)).toBe(true);
  expect(window.localStorage.getItem(STT_CACHE_KEY)).toBeNull();
  expect(await readSttCache(b)).toEqual({ provider: "assemblyai", model: "u3-rt-pro", key: { present: true, length: 11 } });
  expect((await readKeyStatus(b)).assemblyai).toEqual({ present: true, length: 11 });
  expect(await moveOldSttCache(window.localStorage, b)).toBe(false);

  await writeSttCache({ provider: "deepgram", model: "nova-3" }, b);
  expect(await readSttCache(b)).toEqual({ provider: "deepgram", model: "nova-3", key: { present: false, length: 0 } });
  expect(host.calls.filter((c) => c.cmd === "kivo_stt_cache_set").map((c) => c.args)).toEqual([
    { provider: "assemblyai", model: "u3-rt-pro", key: "aai-old-key" },
    { provider: "deepgram", model: "nova-3" },
  ]);
});

test("an entry that cannot be moved stays for the next start; one naming no cloud provider is dropped", { timeout: 30000 }, async () => {
  const broken = createIpcRenderer({ ...host, invoke: () => Promise.reject("The key store cannot be read") } as never);
  window.localStorage.setItem(STT_CACHE_KEY, JSON.stringify({ provider: "deepgram", key: "dg-old", model: "nova-2" }));
  await expect(moveOldSttCache(window.localStorage, () => broken)).rejects.toBe("The key store cannot be read");
  expect(window.localStorage.getItem(STT_CACHE_KEY)).not.toBeNull();

  window.localStorage.setItem(STT_CACHE_KEY, "{not json");
  expect(await moveOldSttCache(window.localStorage, b)).toBe(true);
  expect(window.localStorage.getItem(STT_CACHE_KEY)).toBeNull();
  expect(await readSttCache(b)).toBeNull();
});

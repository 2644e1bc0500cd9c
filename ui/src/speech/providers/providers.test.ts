// The pages' provider table against the core's speech services: every cloud provider is a service
// of the core with the same key name and the same addresses (each a socket or not alike), and the
// core has no service without a provider. The core's table comes from the built core itself
// (kivo-invoke --commands).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";
import { CLOUD_PROVIDERS, DEFAULT_PROVIDER, LOCAL_PROVIDER, SPEECH_PROVIDERS } from ".";

interface CoreService {
  id: string;
  keyName: string;
  addresses: { setting: string; socket: boolean }[];
}

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

function coreServices(): CoreService[] {
  const binary = process.env.KIVO_INVOKE ?? path.resolve(ui, "../build/kivo-invoke");
  if (!existsSync(binary)) throw new Error(`kivo-invoke not found at ${binary}: build the core, or set KIVO_INVOKE`);
  return JSON.parse(execFileSync(binary, ["--commands"], { encoding: "utf8", maxBuffer: 64 << 20 })).speechServices;
}

const byId = <T extends { id: string }>(rows: readonly T[]) => [...rows].sort((a, b) => a.id.localeCompare(b.id));

test("every cloud provider is one of the core's speech services, alike in key and addresses", () => {
  const pages = byId(CLOUD_PROVIDERS).map((p) => ({
    id: p.id,
    keyName: p.keyName,
    addresses: p.settingsFields.map((f) => ({ setting: f.key, socket: f.socket })),
  }));
  expect(pages).toEqual(byId(coreServices()));
});

test("the table has one local recognizer, unique ids, and a cloud default that connects to one socket", () => {
  expect(SPEECH_PROVIDERS.filter((p) => p.keyName === null)).toEqual([LOCAL_PROVIDER]);
  expect(new Set(SPEECH_PROVIDERS.map((p) => p.id)).size).toBe(SPEECH_PROVIDERS.length);
  expect(DEFAULT_PROVIDER.keyName).not.toBeNull();
  for (const p of CLOUD_PROVIDERS) {
    expect(p.credential, p.id).not.toBeNull();
    expect(p.settingsFields.filter((f) => f.connect && f.socket), p.id).toHaveLength(1);
  }
  expect(LOCAL_PROVIDER.settingsFields).toEqual([]);
});

import { describe, expect, it } from "vitest";
import type { IpcRenderer } from "../../bridge";
import { isLoopbackAddress } from "./speechAccess";
import { speechServiceOnThisComputer } from ".";

describe("a speech service on this computer", () => {
  it.each([
    ["wss://127.0.0.1:4100/v1/listen", true],
    ["ws://127.0.0.5/v1/listen", true],
    ["wss://localhost:8443/", true],
    ["wss://[::1]:9000/", true],
    ["wss://api.deepgram.com/v1/listen", false],
    ["wss://127.0.0.1.example.com/", false],
    ["wss://192.168.1.10/", false],
    ["not an address", false],
  ])("%s on this computer: %s", (url, here) => {
    expect(isLoopbackAddress(url)).toBe(here);
  });

  it("is asked of the core by the provider's own address; the local recognizer has none", async () => {
    const addresses = { deepgramListenUrl: { url: "wss://127.0.0.1:4100/v1/listen" }, assemblyAiStreamingUrl: { url: "wss://streaming.example.com/v3/ws" } };
    const bridge = () => ({ kivo_speech_addresses: async () => addresses }) as unknown as IpcRenderer;
    expect(await speechServiceOnThisComputer("deepgram", bridge)).toBe(true);
    expect(await speechServiceOnThisComputer("assemblyai", bridge)).toBe(false);
    expect(await speechServiceOnThisComputer("whispercpp", bridge)).toBe(false);
  });
});

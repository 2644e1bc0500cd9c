// The "AI Service" card against the real core's key store (kivo-invoke): the key shows only as
// set with its length; Replace stores a typed key, Clear removes it; the fields edit the copy.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { createIpcRenderer } from "../bridge/bridge";
import { CoreHost } from "../bridge/test/coreHost";
import { AiServiceSettings } from "./AiServiceSettings";
import { defaultAppSettings } from "./defaults";
import type { AppSettings } from "./types";

let host: CoreHost;

beforeEach(() => {
  host = new CoreHost();
  (window as { ipcRenderer?: unknown }).ipcRenderer = createIpcRenderer(host);
});

afterEach(async () => {
  cleanup();
  delete (window as { ipcRenderer?: unknown }).ipcRenderer;
  await host.dispose();
});

const keyState = () => document.querySelector("[data-ai-key-state]")!;

test("replaces and clears the key without ever showing it", async () => {
  render(<AiServiceSettings app={defaultAppSettings()} setApp={vi.fn()} />);
  await waitFor(() => expect(keyState().textContent).toBe("Not set"), { timeout: 10000 });

  fireEvent.click(screen.getByRole("button", { name: "Add Key" }));
  fireEvent.change(screen.getByLabelText("New AI Key"), { target: { value: "  sk-or-v1-abcdef  " } });
  fireEvent.click(screen.getByRole("button", { name: "Save Key" }));
  await waitFor(() => expect(keyState().textContent).toBe("Set (15 characters)"), { timeout: 10000 });
  expect(host.calls.find((c) => c.cmd === "keys_set")?.args).toEqual({ name: "ai", value: "sk-or-v1-abcdef" });
  expect(document.body.textContent).not.toContain("sk-or-v1-abcdef");
  expect(screen.queryByLabelText("New AI Key")).toBeNull();

  fireEvent.click(screen.getByRole("button", { name: "Clear" }));
  await waitFor(() => expect(keyState().textContent).toBe("Not set"), { timeout: 10000 });
  expect(host.calls.some((c) => c.cmd === "keys_clear")).toBe(true);
});

test("edits the models and the base URL of the working copy, and says when the core would refuse the address", () => {
  let app: AppSettings = defaultAppSettings();
  const setApp = (update: (s: AppSettings) => AppSettings) => (app = update(app));
  const { rerender } = render(<AiServiceSettings app={app} setApp={setApp} />);
  fireEvent.change(screen.getByLabelText("Lyric Model"), { target: { value: "perplexity/sonar-pro" } });
  fireEvent.change(screen.getByLabelText("Base URL"), { target: { value: "http://ai.example/v1" } });
  expect(app).toMatchObject({ lyricsSearchModel: "perplexity/sonar-pro", aiBaseUrl: "http://ai.example/v1" });
  rerender(<AiServiceSettings app={app} setApp={setApp} />);
  expect(screen.getByRole("alert").textContent).toBe("Use an https address (plain http only to this computer).");
  fireEvent.change(screen.getByLabelText("Base URL"), { target: { value: "http://127.0.0.1:8080/v1" } });
  rerender(<AiServiceSettings app={app} setApp={setApp} />);
  expect(screen.queryByRole("alert")).toBeNull();
  expect((screen.getByLabelText("Chat Model") as HTMLInputElement).placeholder).toBe("openai/gpt-4o-mini");
});

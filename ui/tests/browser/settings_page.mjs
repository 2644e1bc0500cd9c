// Builds the settings test page (settings-page/) into a temporary folder for the test host.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = path.dirname(fileURLToPath(import.meta.url));

export async function buildSettingsPage() {
  const dir = await mkdtemp(path.join(tmpdir(), "kivo-settings-page-"));
  // Built in this process: its own output folder, so test files may build at the same time.
  await build({
    configFile: path.join(here, "settings-page/vite.config.mjs"),
    logLevel: "error",
    build: { outDir: dir },
  });
  return { dir, remove: () => rm(dir, { recursive: true, force: true }) };
}

/** Opens the test page as the console window and waits for its settings to be loaded. */
export async function openConsole(host) {
  const page = await host.openPage("main");
  await page.waitForSelector("html[data-ready='true']");
  return page;
}

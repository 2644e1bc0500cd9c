// Builds the settings test page (settings-page/) into a temporary folder for the test host.
import { execFile } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, "../..");

export async function buildSettingsPage() {
  const dir = await mkdtemp(path.join(tmpdir(), "kivo-settings-page-"));
  await promisify(execFile)(
    path.join(ui, "node_modules/.bin/vite"),
    ["build", "--config", path.join(here, "settings-page/vite.config.mjs"), "--outDir", dir, "--logLevel", "error"],
    { cwd: ui },
  );
  return { dir, remove: () => rm(dir, { recursive: true, force: true }) };
}

/** Opens the test page as the console window and waits for its settings to be loaded. */
export async function openConsole(host) {
  const page = await host.openPage("main");
  await page.waitForSelector("html[data-ready='true']");
  return page;
}

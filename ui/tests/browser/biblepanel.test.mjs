// The Bible panels and the Bible store against the real core, with the cloud content served from
// a loopback server: reference entry stages a verse, and a version installed from the store
// appears in the picker, is searchable, and goes again on uninstall.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFile, mkdtemp, rm } from "node:fs/promises";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { closeBrowser, startHost } from "./harness.mjs";
import { buildDefines } from "../../build-defines.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const pageSource = path.join(here, "biblepanel-page");

// The core counts a version as installed from 100 verses on, so the file holds a few chapters.
const PCM = { books: { John: {} } };
for (let c = 1; c <= 4; c++) {
  PCM.books.John[c] = {};
  for (let v = 1; v <= 40; v++) PCM.books.John[c][v] = `Pidgin John ${c}:${v}`;
}
PCM.books.John[3][16] = "God love di world well-well, so E give im only Pikin";

let host;
let page;
let pageDir;
let server;
const served = [];

async function buildPage() {
  const out = await mkdtemp(path.join(tmpdir(), "kivo-biblepanel-page-"));
  await build({
    configFile: false,
    root: pageSource,
    logLevel: "warn",
    plugins: [react()],
    define: { "process.env.NODE_ENV": JSON.stringify("production"), ...buildDefines() },
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: false,
      lib: { entry: path.join(pageSource, "page.tsx"), formats: ["es"], fileName: () => "biblepanel-page.js" },
    },
  });
  await copyFile(path.join(pageSource, "index.html"), path.join(out, "index.html"));
  return out;
}

function startContentServer() {
  return new Promise((resolve) => {
    const s = http.createServer((req, res) => {
      served.push(req.url);
      if (req.url === "/bible/PCM.json") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify(PCM));
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    s.listen(0, "127.0.0.1", () => resolve(s));
  });
}

before(async () => {
  server = await startContentServer();
  pageDir = await buildPage();
  host = await startHost({ assets: pageDir, env: { VITE_ASSET_CDN_URL: `http://127.0.0.1:${server.address().port}` } });
  // The shipped King James text serves the reference entry.
  page = await host.openPage("main");
  await page.getByText("Download All").waitFor();
});

after(async () => {
  await host?.close();
  await closeBrowser();
  server?.close();
  if (pageDir) await rm(pageDir, { recursive: true, force: true });
});

const staged = () => page.evaluate(() => window.__staged);
const reference = () => page.getByPlaceholder("John 3:16... (Press ESC key to clear)");

async function enterReference(text) {
  const input = reference();
  await input.fill(text);
  await page.getByText(/^\d+ results?$/).waitFor();
  await input.press("Enter");
}

describe("Bible panels on the real core", () => {
  test('"jn 3:16" and Enter stage the verse for preview', async () => {
    await page.getByText("CURRENT VERSION").waitFor();
    await enterReference("jn 3:16");
    const s = await staged();
    const preview = s.filter((x) => x.kind === "preview").at(-1);
    assert.equal(preview.verse, 16);
    assert.match(preview.id, /John/);
    assert.deepEqual(s.filter((x) => x.kind === "context").at(-1).id, "John|3");
  });

  test("a version downloaded from the store is in the picker and searchable; uninstall removes it", async () => {
    const row = page.locator('[data-version="PCM"]');
    await row.getByRole("button", { name: "Download" }).click();
    await row.getByText("Installed").waitFor();
    assert.ok(served.includes("/bible/PCM.json"));

    await page.getByTitle("Open Bible Translations").click();
    const dialog = page.getByRole("dialog", { name: "Bible Translations Subpanel" });
    await dialog.getByRole("option", { name: /PCM/ }).click();
    await page.getByText("Nigerian Pidgin English Bible").first().waitFor();
    await enterReference("jn 3:16");
    const preview = (await staged()).filter((x) => x.kind === "preview").at(-1);
    assert.match(preview.id, /PCM/);
    assert.equal(preview.verse, 16);

    await page.getByTitle("Uninstall PCM").click();
    await row.getByRole("button", { name: "Download" }).waitFor();
    const ids = (await host.invoke("bible_get_versions")).map((v) => v.id);
    assert.ok(!ids.includes("PCM"), ids.join(","));
    // The removed version was the current one: the panel goes back to an installed one.
    await page.getByText("CURRENT VERSION").waitFor();
    await page.getByText("King James Version (KJV)").first().waitFor();
  });

  test("a failed download shows the core's error text and leaves the row as it was", async () => {
    const row = page.locator('[data-version="NIV"]');
    await row.getByRole("button", { name: "Download" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.match(await alert.innerText(), /^Could not download NIV: \S/);
    await row.getByRole("button", { name: "Download" }).waitFor();
    assert.ok(served.includes("/bible/NIV.json"));
  });
});

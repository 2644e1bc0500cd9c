// The real console page as the library tests use it: built and opened on a test host of its own,
// past the first-start tour and the connect-a-phone dialog, and small pictures made in the page.
import { rm } from "node:fs/promises";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";

/** Opens the console page as window "main" and closes what the first start shows over it. */
export async function openConsole(host, page = null) {
  if (!page) page = await host.openPage("main", "", { url: "index.html" });
  // The machine runs the native and other browser tests beside this one.
  page.setDefaultTimeout(90000);
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 60000 });
  // The first start shows the tour, a later one the connect-a-phone dialog; the tour leads to it.
  const first = await page.waitForSelector(".kivo-tour-card, .kivo-startup-modal", { timeout: 20000 }).catch(() => null);
  if (first && (await first.evaluate((el) => el.classList.contains("kivo-tour-card")))) {
    await page.keyboard.press("Escape");
    await page.waitForSelector(".kivo-tour-card", { state: "detached" });
  }
  const modal = await page.waitForSelector(".kivo-startup-modal", { timeout: 5000 }).catch(() => null);
  if (modal) {
    await page.click(".kivo-startup-modal >> text=Continue");
    await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  }
  return page;
}

/**
 * Builds the console page and opens it on a test host of its own that opens every window's page;
 * `listen` names host events recorded from the start. close() ends the host and the browser and
 * removes the built page; a set-up that fails midway cleans up after itself.
 */
export async function startConsoleHost(prefix, { listen = [] } = {}) {
  let host, outDir;
  const close = async () => {
    await host?.close();
    await closeBrowser();
    if (outDir) await rm(outDir, { recursive: true, force: true });
  };
  try {
    outDir = await buildConsolePage(prefix);
    host = await startHost({ assets: outDir, autoOpen: true });
    for (const event of listen) await host.listen(event);
    return { host, page: await openConsole(host), close };
  } catch (e) {
    await close();
    throw e;
  }
}

/** The bytes of a one-colour PNG picture, made by the page's canvas. */
export function pngBytes(page, color) {
  return page.evaluate(async (c) => {
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 36;
    const g = canvas.getContext("2d");
    g.fillStyle = c;
    g.fillRect(0, 0, 64, 36);
    const blob = await new Promise((r) => canvas.toBlob(r, "image/png"));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, color);
}

/** Every record of one store of the page database. */
export function storeRecords(page, store) {
  return page.evaluate(
    (name) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("KivoWorshipDB");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction(name).objectStore(name).getAll();
          get.onsuccess = () => {
            open.result.close();
            resolve(get.result);
          };
          get.onerror = () => reject(get.error);
        };
      }),
    store,
  );
}

/** Drags a handle with the mouse onto the top of a target, past the lists' drag thresholds. */
export async function dragOnto(page, handle, target) {
  const from = await handle.boundingBox();
  const to = await target.boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y - 10, { steps: 5 });
  await page.mouse.move(to.x + 20, to.y + 4, { steps: 10 });
  await page.mouse.up();
}

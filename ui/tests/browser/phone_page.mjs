// The phone page as a phone opens it: a phone-sized browser context of its own (its own storage,
// like a separate device) on the remote server's loopback port.
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { browser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const shots = process.env.KIVO_TEST_ARTIFACTS
  ? path.join(process.env.KIVO_TEST_ARTIFACTS, "phone")
  : path.resolve(here, "../../../build/test-artifacts/phone");

export const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

/** A new phone: its own browser context. `offline()` cuts it off from the remote server's socket. */
export async function newPhone() {
  const context = await (await browser()).newContext(PHONE);
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  const phone = {
    context,
    page,
    blocked: false,
    sockets: [],
    /** Cuts the socket (websocket and polling) off, or lets it through again. */
    async offline(on) {
      phone.blocked = on;
      if (on) for (const ws of phone.sockets.splice(0)) await ws.close().catch(() => {});
    },
  };
  await page.routeWebSocket(/\/socket\.io\//, (ws) => {
    if (phone.blocked) return void ws.close();
    ws.connectToServer();
    phone.sockets.push(ws);
  });
  await page.route(/\/socket\.io\//, (route) => (phone.blocked ? route.abort() : route.continue()));
  return phone;
}

/** The remote server's current PIN, as the console window reads it. */
export async function currentPin(host) {
  return (await host.invoke("remote_get_status", {}, "main")).pin;
}

export const phoneUrl = (host, query = "") => `http://127.0.0.1:${host.remotePort}/remote/${query}`;

export async function waitPaired(page) {
  await page.waitForSelector("#pin-screen.hidden", { state: "attached" });
  await page.waitForFunction(() => document.getElementById("status-text").textContent === "Connected to Kivo Desktop");
}

export async function typePin(page, pin) {
  await page.click(".pin-digit >> nth=0");
  for (const d of pin) await page.keyboard.type(d);
}

export async function shot(page, name) {
  await mkdir(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}-390x844.png`) });
}

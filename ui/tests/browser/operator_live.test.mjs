// What the operator sees while the show runs, in the real console page with the audience window
// open: the LIVE badge of the slide list stays on the slide the projector shows while the preview
// cursor moves, and Go Live stays disabled while the preview shows nothing, Enter then sending
// nothing to the projector.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startConsoleHost } from "./library_console.mjs";

let host, page, audience, close;

before(async () => {
  ({ host, page, close } = await startConsoleHost("kivo-operator-live-"));
  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  audience = await host.waitForPage("projection-main", 30000);
  await audience.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
});

after(async () => close?.());

const badges = () =>
  page.$$eval('[id^="subpanel-note-item-"]', (cards) => cards.map((c) => (c.dataset.live ? "LIVE" : "") + (c.dataset.selected ? "PREVIEW" : "") || "-"));
const audienceShows = (text) => audience.waitForFunction((t) => document.body.innerText.includes(t), text, { timeout: 20000 });
// The outgoing slide stays on screen for the length of the transition.
const audienceDrops = (text) => audience.waitForFunction((t) => !document.body.innerText.includes(t), text, { timeout: 20000 });

test("Go Live is disabled while the preview shows nothing, and Enter then changes nothing", async () => {
  await page.waitForSelector('.kivo-preview-panel[data-case="empty"]', { timeout: 20000 });
  assert.equal(await page.getByTitle("Push to Live").isDisabled(), true);
  await page.evaluate(() => document.activeElement?.blur?.());
  await page.keyboard.press("Enter");
  await page.waitForTimeout(500);
  const live = await page.evaluate(() => JSON.parse(localStorage.getItem("kivo_live_projection_state") ?? "null"));
  assert.ok(!live?.resolvedContent, "nothing went live");
  assert.ok(!live?.isProjecting, "the outputs are not projecting");
});

test("the LIVE badge marks the slide on the projector while the preview cursor moves", async () => {
  await page.click('.kivo-header-tab[data-tab="notes"]');
  await page.locator(".kivo-lib-tile", { hasText: "Add Note" }).click();
  const modal = page.locator(".kivo-note-modal");
  await modal.getByLabel("Note title").fill("Order of Service");
  await modal.getByRole("textbox", { name: "Note content" }).click();
  for (const line of ["Welcome", "Opening Prayer", "Scripture Reading", "Sermon"]) {
    await page.keyboard.type(line);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
  }
  await modal.getByRole("button", { name: "Save Note" }).click();
  await modal.waitFor({ state: "detached" });
  await page.locator(".kivo-lib-row", { hasText: "Order of Service" }).click();
  await page.waitForSelector("#subpanel-note-item-3");

  await page.locator("#subpanel-note-item-1").getByRole("button", { name: "GO LIVE" }).click();
  await audienceShows("Opening Prayer");
  assert.deepEqual(await badges(), ["-", "LIVEPREVIEW", "-", "-"]);

  // The preview cursor moves on; the projector and the badge stay.
  await page.locator("#subpanel-note-item-3").click();
  await page.waitForSelector("#subpanel-note-item-3[data-selected]");
  assert.deepEqual(await badges(), ["-", "LIVE", "-", "PREVIEW"]);
  assert.match(await audience.innerText("body"), /Opening Prayer/);

  // The next step moves the projector, and the badge with it.
  await page.keyboard.press("ArrowDown");
  await audienceShows("Scripture Reading");
  await page.waitForSelector("#subpanel-note-item-2[data-live]");
  assert.equal(await page.locator("[id^='subpanel-note-item-'][data-live]").count(), 1);
  await audienceDrops("Opening Prayer");

  // Going live from the preview shows the previewed slide, badge and projector alike.
  await page.locator("#subpanel-note-item-0").click();
  await page.getByTitle("Push to Live").click();
  await audienceShows("Welcome");
  await page.waitForSelector("#subpanel-note-item-0[data-live]");
  assert.equal(await page.locator("[id^='subpanel-note-item-'][data-live]").count(), 1);
});

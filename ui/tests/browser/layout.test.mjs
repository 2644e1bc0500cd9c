// The console's live controls stay in sight and take the pointer with every panel in its first
// state (the right panel open), at the sizes the page is laid out at: the design size 1360 × 800,
// which every window down to 680 × 400 zooms to (the console's smallest), a 1024 × 768 window
// (zoom 0.75: 1365 × 1024) and a full-HD screen. Also with the Bible tab, whose chapter panel
// adds the third column. The test host's browser does not apply the page zoom, so the viewport
// is set to the size the page is laid out at.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startConsoleHost } from "./library_console.mjs";

let page, close;

before(async () => {
  ({ page, close } = await startConsoleHost("kivo-layout-"));
});

after(async () => {
  await close?.();
});

/** For each live control: its text, whether it lies inside the window, and what the pointer meets at its centre. */
const LIVE_CONTROLS = () => {
  const wanted = [
    [".kivo-preview-bar .kivo-go-live", "Go Live"],
    [".kivo-live-bar .kivo-live-bar-btn", "CLEAR TEXT"],
    [".kivo-live-bar .kivo-live-bar-btn", "BLACKOUT"],
    [".kivo-live-bar .kivo-live-bar-btn", "ANNOUNCEMENT"],
    [".kivo-live-bar .kivo-live-bar-btn", "FULL SCREEN"],
  ];
  return wanted.map(([selector, text]) => {
    const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
    if (!el) return { text, found: false };
    const r = el.getBoundingClientRect();
    const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const over = hit && !el.contains(hit) ? `${hit.tagName.toLowerCase()}.${[...hit.classList].join(".")} in ${hit.closest("[data-panel]")?.getAttribute("data-panel") ?? "?"}` : null;
    return { text, found: true, inside, over };
  });
};

test("the live controls are visible and take the pointer at every laid-out size, with the right panel open", async () => {
  assert.ok(await page.$(".kivo-right-panel"), "the right panel starts open");
  for (const tab of ["bookmarks", "bible"]) {
    await page.click(`.kivo-header-tab[data-tab="${tab}"]`);
    // A press outside the right panel closes it; its own button opens it again.
    if (!(await page.$(".kivo-right-panel"))) await page.click('button[title="Toggle Right Panel"]');
    await page.waitForSelector(".kivo-right-panel");
    for (const [width, height] of [[1360, 800], [1365, 1024], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.ok(await page.$(".kivo-right-panel"), "the right panel is still open");
      const shown = await page.evaluate(LIVE_CONTROLS);
      for (const c of shown) {
        assert.deepEqual(c, { text: c.text, found: true, inside: true, over: null }, `${tab} tab at ${width}×${height}: ${c.text}`);
      }
    }
  }
  // And they act: Blackout goes on from its place.
  const blackout = page.locator(".kivo-live-bar .kivo-live-bar-btn", { hasText: /^BLACKOUT$/ });
  const box = await blackout.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForSelector('.kivo-live-panel[data-blackout="true"]', { state: "attached", timeout: 20000 });
});

// The settings dialogs and the font manager on the real core: fonts uploaded through the
// font commands become usable font faces, and a theme saved in the dialog survives a reload.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { closeBrowser, startHost } from "./harness.mjs";
import { buildSettingsPage, openConsole } from "./settings_page.mjs";

const FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

let host, built;
before(async () => {
  built = await buildSettingsPage();
  host = await startHost({ assets: built.dir });
});
after(async () => {
  await host?.close();
  await closeBrowser();
  await built?.remove();
});

const fontState = (page, family) =>
  page.evaluate(
    (family) => ({
      check: document.fonts.check(`16px "${family}"`),
      faces: [...document.fonts].filter((f) => f.family.replace(/"/g, "") === family).map((f) => f.status),
    }),
    family,
  );

describe("custom fonts", () => {
  test("an uploaded font is a loaded face of the page, at once and after a reload, and goes with delete", async () => {
    const bytes = [...(await readFile(FONT_FILE))];
    let page = await openConsole(host);
    const result = await page.evaluate(async (bytes) => {
      const file = new File([new Uint8Array(bytes)], "KivoTestFace.ttf");
      return window.__kivoTest.fontService.uploadAndRegisterFonts([file]);
    }, bytes);
    assert.deepEqual(result.failed, []);
    assert.equal(result.fonts.length, 1);
    assert.equal(result.fonts[0].name, "KivoTestFace");
    assert.deepEqual(await fontState(page, "KivoTestFace"), { check: true, faces: ["loaded"] });

    // The same file again is a duplicate, not a second upload.
    const again = await page.evaluate(async (bytes) => {
      const file = new File([new Uint8Array(bytes)], "kivotestface.ttf");
      return window.__kivoTest.fontService.uploadAndRegisterFonts([file]);
    }, bytes);
    assert.deepEqual(again.skipped, [{ filename: "kivotestface.ttf", reason: "already-installed" }]);
    assert.equal((await host.invoke("font_get_custom", {})).length, 1);

    // A new page registers the stored fonts at start.
    await page.reload();
    await page.waitForSelector("html[data-ready='true']");
    await page.waitForFunction(() => window.__kivoTest.fontService.getRegisteredFontNames().includes("KivoTestFace"));
    assert.deepEqual(await fontState(page, "KivoTestFace"), { check: true, faces: ["loaded"] });

    await page.evaluate(async () => {
      const [font] = await window.ipcRenderer.font_get_custom();
      await window.__kivoTest.fontService.deleteFont(font);
    });
    assert.deepEqual((await fontState(page, "KivoTestFace")).faces, []);
    assert.deepEqual(await host.invoke("font_get_custom", {}), []);
    page = await openConsole(host);
    assert.deepEqual((await fontState(page, "KivoTestFace")).faces, []);
  });

  test("a file that is not a font is skipped before it reaches the core", async () => {
    const page = await openConsole(host);
    const result = await page.evaluate(() =>
      window.__kivoTest.fontService.uploadAndRegisterFonts([new File(["plain text"], "notes.txt")]),
    );
    assert.deepEqual(result, { fonts: [], skipped: [{ filename: "notes.txt", reason: "not-a-font" }], failed: [] });
  });
});

describe("settings dialog", () => {
  const dialog = "[data-settings-dialog]";
  const theme = (page) =>
    page.evaluate(() => ({
      id: document.documentElement.getAttribute("data-theme"),
      primary: document.documentElement.style.getPropertyValue("--primary"),
    }));

  test("opens on General, switches category, and Escape closes it", async () => {
    const page = await openConsole(host);
    await page.click("#open-settings");
    await page.waitForSelector(dialog);
    assert.equal(await page.getByRole("dialog", { name: "Application Settings" }).count(), 1);
    assert.equal(await page.getAttribute("[data-category-panel]", "data-category-panel"), "general");
    await page.getByText("Theme Colors & Appearance").waitFor();

    await page.click("[data-category='display']");
    await page.getByText("Hardware Monitor Routing").waitFor();
    assert.equal(await page.getAttribute("[data-category-panel]", "data-category-panel"), "display");
    await page.click("[data-category='shortcuts']");
    await page.getByText("Keyboard Shortcuts", { exact: true }).waitFor();
    // A category of a later subsystem has its place and title.
    await page.click("[data-category='ndi']");
    await page.getByRole("heading", { name: "Broadcast & Stream (NDI®)" }).waitFor();

    await page.keyboard.press("Escape");
    await page.waitForSelector(dialog, { state: "detached" });
    // The category is kept for the next opening.
    await page.click("#open-settings");
    assert.equal(await page.getAttribute("[data-category-panel]", "data-category-panel"), "ndi");
    await page.keyboard.press("Escape");
    await page.waitForSelector(dialog, { state: "detached" });
  });

  test("a theme saved in the dialog survives a reload; one only previewed is undone by Escape", async () => {
    let page = await openConsole(host);
    assert.equal((await theme(page)).id, "default-dark");
    await page.click("#open-settings");
    await page.click("[data-category='general']");
    await page.click(`${dialog} [data-theme-id='kivo-emerald']`);
    assert.deepEqual(await theme(page), { id: "kivo-emerald", primary: "#10b981" }); // preview
    await page.getByText("Unsaved Changes").waitFor();
    await page.getByRole("button", { name: "Save Changes" }).click();
    await page.waitForSelector(dialog, { state: "detached" });
    await page.getByText("Settings Saved Successfully").waitFor();
    await host.waitFor(async () => {
      const v = await host.invoke("settings_get", { key: "app_general" });
      return v && JSON.parse(v).theme === "kivo-emerald" ? true : undefined;
    }, "the saved theme in the settings table");

    await page.evaluate(() => localStorage.removeItem("kivo_theme")); // the table alone must bring it back
    await page.reload();
    await page.waitForSelector("html[data-ready='true']");
    assert.deepEqual(await theme(page), { id: "kivo-emerald", primary: "#10b981" });

    await page.click("#open-settings");
    await page.click("[data-category='general']");
    await page.selectOption(`${dialog} select[aria-label='Application Color Theme']`, "monokai");
    assert.equal((await theme(page)).id, "monokai");
    await page.keyboard.press("Escape");
    await page.waitForSelector(dialog, { state: "detached" });
    assert.deepEqual(await theme(page), { id: "kivo-emerald", primary: "#10b981" });
    page = await openConsole(host);
    assert.equal((await theme(page)).id, "kivo-emerald");
  });

  test("the theme dialog reports the chosen theme and closes", async () => {
    const page = await openConsole(host);
    await page.click("#open-themes");
    await page.getByRole("dialog", { name: "Theme Settings" }).waitFor();
    await page.click("[role='dialog'] [data-theme-id='kivo-crimson']");
    await page.getByRole("dialog", { name: "Theme Settings" }).waitFor({ state: "detached" });
    assert.deepEqual(await theme(page), { id: "kivo-crimson", primary: "#f43f5e" });
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--primary-foreground").trim()), "#ffffff");
  });
});

describe("presentation style dialog", () => {
  const dialog = "[data-style-dialog]";
  const valueOf = (page, label) => page.inputValue(`${dialog} input[aria-label='${label} value']`);

  test("a value changed and saved is what a re-opened dialog shows, also after a reload", async () => {
    let page = await openConsole(host);
    await page.click("#open-style");
    await page.getByRole("dialog", { name: "Presentation Style Settings" }).waitFor();
    assert.equal(await valueOf(page, "Bible Font Size"), "73");
    await page.fill(`${dialog} input[aria-label='Bible Font Size value']`, "90");
    await page.selectOption(`${dialog} select[aria-label='Font Weight']`, "600");
    await page.getByRole("button", { name: "Save Changes" }).click();
    await page.waitForSelector(dialog, { state: "detached" });

    await page.click("#open-style");
    assert.equal(await valueOf(page, "Bible Font Size"), "90");
    // Cancel drops an edit.
    await page.fill(`${dialog} input[aria-label='Bible Font Size value']`, "40");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.click("#open-style");
    assert.equal(await valueOf(page, "Bible Font Size"), "90");
    await page.getByRole("button", { name: "Cancel" }).click();

    await host.waitFor(async () => {
      const v = await host.invoke("settings_get", { key: "projector_style" });
      return v && JSON.parse(v).fontSize === 90 ? JSON.parse(v) : undefined;
    }, "the saved style in the settings table").then((stored) => assert.equal(stored.fontWeight, "600"));
    page = await openConsole(host);
    await page.click("#open-style");
    assert.equal(await valueOf(page, "Bible Font Size"), "90");
    assert.equal(await page.inputValue(`${dialog} select[aria-label='Font Weight']`), "600");
  });

  test("opening with the teleprompter section selects the song style; the teleprompter locks the centre", async () => {
    await host.invoke("settings_set", {
      key: "projector_style",
      value: JSON.stringify({ songStyle: { hAlign: "left", teleprompter: { enabled: true } } }),
    });
    const page = await host.openPage("main", "", { url: "/?styleSection=teleprompter" });
    await page.waitForSelector("html[data-ready='true']");
    await page.click("#open-style");
    assert.equal(await page.getAttribute("[data-style-panel]", "data-style-panel"), "song");
    const align = page.getByRole("group", { name: "Horizontal Align" });
    assert.equal(await align.getByRole("button", { name: "Middle" }).getAttribute("aria-pressed"), "true");
    assert.equal(await align.getByRole("button", { name: "Left" }).isDisabled(), true);
    await page.getByText("* Center-locked for Teleprompter").waitFor();
    assert.equal(await page.locator("[data-section='song_transitions']").count(), 0);
    assert.equal(await page.locator("[data-section='song_typography']").count(), 1);
  });
});

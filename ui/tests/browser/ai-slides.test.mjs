// AI slides in Chromium on the test host. The composer draws real pictures (and the scrim colour
// when the background does not load); the console's slide wizard breaks a text down through the
// core's chat to a loopback AI double, renders three slides with backgrounds from the double, and
// the new presentation comes first in the list with its first slide in preview.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { readFile, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { buildDefines } from "../../build-defines.mjs";
import { openConsole } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const KEY = "sk-or-v1-slides-browser-key-7";
const STORYBOARD = {
  slides: [
    { index: 1, caption: "Grace Greater Than Our Sin", subtitle: "Romans 5:20", visualPrompt: "sunrise over hills" },
    { index: 2, caption: "Faith That Moves", subtitle: "", visualPrompt: "mountain path" },
    { index: 3, caption: "Love Never Fails", subtitle: "1 Corinthians 13:8", visualPrompt: "open field" },
  ],
};

let host, outDir, ai, background;
const seen = [];
/** The chat answers with this status and error instead of the storyboard, when set. */
let chatRefusal = null;
/** The chat answers with a storyboard megabytes long, when set. */
let chatFlood = false;
/** The image request answers with this status and error instead of a picture, when set. */
let imageRefusal = null;

before(async () => {
  background = `data:image/png;base64,${(await readFile(path.join(here, "../../public/assets/slide-templates/template_1/2.png"))).toString("base64")}`;
  ai = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      const json = JSON.parse(body);
      seen.push({ url: req.url, authorization: req.headers.authorization, body: json });
      res.on("error", () => {});
      const refusal = json.modalities ? imageRefusal : chatRefusal;
      if (refusal) {
        res.writeHead(refusal.status, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ error: { message: refusal.message } }));
        return;
      }
      if (chatFlood && !json.modalities) {
        const slides = Array.from({ length: 20000 }, (_, i) => ({ index: i + 1, caption: `Slide ${i + 1}`, subtitle: "x".repeat(100), visualPrompt: "y".repeat(100) }));
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ choices: [{ message: { content: JSON.stringify({ slides }) } }] }));
        return;
      }
      const content = json.modalities ? null : `Here you go: ${JSON.stringify(STORYBOARD)}`;
      const message = json.modalities ? { content: "", images: [{ image_url: { url: background } }] } : { content };
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ choices: [{ message }] }));
    });
  });
  await new Promise((r) => ai.listen(0, "127.0.0.1", r));
  outDir = await buildConsolePage("kivo-ai-slides-");
  await build({
    configFile: false,
    define: buildDefines(),
    root: path.join(here, "slides-page"),
    base: "./",
    logLevel: "warn",
    build: { outDir: path.join(outDir, "slides"), emptyOutDir: true, sourcemap: false },
  });
  host = await startHost({ assets: outDir, env: { KIVO_KEY_STORE: "file" } });
  // The AI address only in the core's settings record: the page's client and the core's image
  // command both take it from there.
  await host.invoke("settings_set", { key: "app_general", value: JSON.stringify({ aiBaseUrl: `http://127.0.0.1:${ai.address().port}/v1` }) });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
  ai?.closeAllConnections();
  await new Promise((r) => (ai ? ai.close(r) : r()));
});

describe("the slide composer", () => {
  let page;
  before(async () => {
    page = await host.openPage("slides", "", { url: "slides/index.html" });
    await page.waitForFunction(() => window.__slides);
  });

  test("draws over a real background a 1920×1080 JPEG, and the scrim colour when it fails to load", async () => {
    const real = await page.evaluate(async () => {
      const s = window.__slides;
      const url = await s.compose("/assets/slide-templates/template_4/1.jpg", "Welcome Home", "template_4", "Sunday 10 am");
      return { head: url.slice(0, 23), ...(await s.inspect(url, 4, 4)), poppins: s.fontReady("700 150px Poppins") };
    });
    assert.equal(real.head, "data:image/jpeg;base64,");
    assert.deepEqual([real.width, real.height], [1920, 1080]);
    // The teal picture under the centre gradient: green and blue over red, not the scrim grey.
    assert.ok(real.pixel[1] > real.pixel[0] + 10 && real.pixel[2] > real.pixel[0] + 10, `pixel ${real.pixel}`);
    assert.equal(real.poppins, true);

    for (const [template, ratio, size, scrim] of [
      ["template_1", "16:9", [1920, 1080], [0x11, 0x12, 0x14]],
      // Centred text: the top of the light scrim lies under the gradient's half-white first stop.
      ["template_3", "4:3", [1600, 1200], [0xf5, 0xf5, 0xf5]],
      ["template_2", "21:9", [2560, 1080], [0x11, 0x12, 0x14]],
    ]) {
      const shot = await page.evaluate(
        async ([t, r]) => {
          const s = window.__slides;
          return s.inspect(await s.compose("/assets/slide-templates/missing.jpg", "Hope", t, undefined, r), 2, 2);
        },
        [template, ratio],
      );
      assert.deepEqual([shot.width, shot.height], size);
      shot.pixel.forEach((v, i) => assert.ok(Math.abs(v - scrim[i]) <= 3, `${template}: pixel ${shot.pixel}, scrim ${scrim}`));
    }
  });

  test("loads a template's pictures as references at most 1024 px wide", async () => {
    const refs = await page.evaluate(async () => {
      const s = window.__slides;
      const list = await s.references("template_3");
      return Promise.all(list.map(async (u) => ({ head: u.slice(0, 23), ...(await s.inspect(u, 0, 0)) })));
    });
    assert.equal(refs.length, 5);
    for (const r of refs) {
      assert.equal(r.head, "data:image/jpeg;base64,");
      assert.deepEqual([r.width, r.height], [1024, 576]);
    }
  });
});

describe("the slide wizard in the console", () => {
  test("breaks a text down, renders three slides and previews the new presentation", async () => {
    await host.invoke("keys_set", { name: "ai", value: KEY });
    const page = await openConsole(host);
    await page.click('.kivo-header-tab[data-tab="powerpoint"]');
    await page.locator(".kivo-lib-tile", { hasText: "AI Slides" }).click();
    const wizard = page.getByRole("dialog", { name: "AI Slide Generator" });
    await wizard.waitFor();

    await wizard.getByLabel("Slide content").fill("Grace\n\nFaith\n\nLove never fails");
    await wizard.getByRole("button", { name: "Break Down with AI" }).click();
    await wizard.getByText("Review & Refine Storyboard").waitFor();
    await wizard.getByText("The AI structured your context into 3 slides. Tweak any headlines or subtitles before generating.").waitFor();
    assert.deepEqual(
      await wizard.getByPlaceholder("Headline").evaluateAll((fields) => fields.map((f) => f.value)),
      STORYBOARD.slides.map((s) => s.caption),
    );
    const chat = seen.find((s) => !s.body.modalities);
    assert.equal(chat.url, "/v1/chat/completions");
    assert.equal(chat.authorization, `Bearer ${KEY}`);
    assert.deepEqual(chat.body.response_format, { type: "json_object" });
    assert.equal(chat.body.temperature, 0.6);
    assert.equal(chat.body.max_tokens, 2000);

    await wizard.getByRole("button", { name: "Generate 3 Slides" }).click();
    await wizard.waitFor({ state: "detached", timeout: 120000 });

    const images = seen.filter((s) => s.body.modalities);
    assert.equal(images.length, 3);
    for (const r of images) {
      assert.equal(r.authorization, `Bearer ${KEY}`);
      assert.deepEqual(r.body.image_config, { aspect_ratio: "16:9" });
      // The prompt and Bold Mono's three sample pictures as references.
      const parts = r.body.messages[0].content;
      assert.equal(parts.length, 4);
      assert.ok(parts.slice(1).every((p) => p.image_url.url.startsWith("data:image/jpeg;base64,")));
    }
    assert.match(images[0].body.messages[0].content[0].text, /^A 16:9 widescreen background image for a presentation slide\. sunrise over hills\. Style: black and white/);

    const first = page.locator(".kivo-ppt-item").first();
    await first.getByText("Grace Greater Than Our Sin (AI)").waitFor();
    assert.equal((await first.locator(".kivo-lib-row-sub").textContent()).trim(), "3 Slides");
    await page.waitForSelector("#subpanel-ppt-item-0[data-selected]");
    assert.equal(await page.locator("#subpanel-ppt-item-2").count(), 1);
    const shown = await page.locator("#subpanel-ppt-item-0 img").getAttribute("src");
    assert.ok(shown?.startsWith("data:image/jpeg;base64,"));
    const pageStorage = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.doesNotMatch(pageStorage, new RegExp(KEY));
  });

  test("headings typed in the manual editor open the storyboard; a refused breakdown says the text was split", async () => {
    const page = host.pages.get("main") ?? (await openConsole(host));
    await page.click('.kivo-header-tab[data-tab="powerpoint"]');
    await page.locator(".kivo-lib-tile", { hasText: "AI Slides" }).click();
    const wizard = page.getByRole("dialog", { name: "AI Slide Generator" });
    await wizard.waitFor();
    await wizard.getByRole("tab", { name: "Manual Editor" }).click();
    const review = wizard.getByRole("button", { name: "Review Storyboard" });
    assert.equal(await review.isDisabled(), true);
    const headings = wizard.getByPlaceholder("Slide heading (displayed in big bold letters)");
    await headings.first().click();
    await page.keyboard.type("Welcome Home");
    await wizard.getByRole("button", { name: "Add Slide" }).click();
    await headings.nth(1).click();
    await page.keyboard.type("Give Thanks");
    assert.equal(await review.isDisabled(), false);
    await review.click();
    await wizard.getByText("Review & Refine Storyboard").waitFor();
    assert.deepEqual(await wizard.getByPlaceholder("Headline").evaluateAll((f) => f.map((x) => x.value)), ["Welcome Home", "Give Thanks"]);

    chatRefusal = { status: 400, message: "This model is not available" };
    try {
      await wizard.getByRole("button", { name: "Back to Content" }).click();
      await wizard.getByRole("tab", { name: "Smart Paste (AI Breakdown)" }).click();
      await wizard.getByLabel("Slide content").fill("Hope\n\nFaith");
      await wizard.getByRole("button", { name: "Break Down with AI" }).click();
      await wizard.getByText("Review & Refine Storyboard").waitFor();
      const line = await wizard.locator('.kivo-aiw-help[data-source="split"]').textContent();
      assert.match(line, /^The AI could not structure your content \(.*This model is not available.*\), so your text was split into 2 slides at its paragraphs\./);
      assert.equal(await wizard.getByText(/The AI structured your context/).count(), 0);
    } finally {
      chatRefusal = null;
    }
    await wizard.getByRole("button", { name: "Back", exact: true }).click();
    await wizard.getByRole("button", { name: "Cancel" }).click();
    await wizard.waitFor({ state: "detached" });
  });

  test("a refused key or a failing service says why no slides were made; an oversized breakdown says so", async () => {
    const page = host.pages.get("main") ?? (await openConsole(host));
    await page.click('.kivo-header-tab[data-tab="powerpoint"]');
    await page.locator(".kivo-lib-tile", { hasText: "AI Slides" }).click();
    const wizard = page.getByRole("dialog", { name: "AI Slide Generator" });
    await wizard.waitFor();

    // A breakdown answer of megabytes, where 2000 tokens fit in a few: refused unread, and the text is split.
    chatFlood = true;
    try {
      await wizard.getByLabel("Slide content").fill("Hope\n\nFaith");
      await wizard.getByRole("button", { name: "Break Down with AI" }).click();
      await wizard.getByText("Review & Refine Storyboard").waitFor();
      assert.equal(
        await wizard.locator('.kivo-aiw-help[data-source="split"]').textContent(),
        "The AI could not structure your content (The AI service's answer is larger than 282 KiB, the most this request takes; nothing of it was used), " +
          "so your text was split into 2 slides at its paragraphs. Tweak any headlines or subtitles before generating.",
      );
    } finally {
      chatFlood = false;
    }

    // [the image service's refusal, the reason the wizard gives]
    const cases = [
      [{ status: 401, message: "User not found." }, "The AI service refused the key as unauthorized (HTTP 401): User not found."],
      [{ status: 500, message: "Internal error" }, "Internal error"],
    ];
    try {
      for (const [refusal, reason] of cases) {
        imageRefusal = refusal;
        await wizard.getByRole("button", { name: "Generate 2 Slides" }).click();
        await page.getByText(`No slides could be generated. The AI service could not make a background: ${reason}`).waitFor({ timeout: 60000 });
        // Back to the storyboard, which is kept.
        await wizard.getByText("Review & Refine Storyboard").waitFor();
      }
    } finally {
      imageRefusal = null;
    }
    await wizard.getByRole("button", { name: "Back", exact: true }).click();
    await wizard.getByRole("button", { name: "Cancel" }).click();
    await wizard.waitFor({ state: "detached" });
  });
});

// The slide editor in a real browser: the toolbar changes the slide as projected, and markup
// brought in with the text or inserted while editing never runs and never comes back out.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { closeBrowser, startHost } from "./harness.mjs";
import { buildSettingsPage, openConsole } from "./settings_page.mjs";

let host, built, page;
before(async () => {
  built = await buildSettingsPage();
  host = await startHost({ assets: built.dir });
  page = await openConsole(host);
});
after(async () => {
  await host?.close();
  await closeBrowser();
  await built?.remove();
});

const editor = "[data-slide-editor]";
const box = `${editor} [data-slide-text]`;

async function open(props) {
  await page.evaluate((p) => {
    window.__kivoTest.saved = undefined;
    window.__kivoTest.openSlideEditor(p);
  }, props);
  await page.waitForSelector(box);
}

async function save() {
  await page.getByRole("button", { name: "Save changes" }).click();
  await page.waitForSelector(editor, { state: "detached" });
  return page.evaluate(() => window.__kivoTest.saved);
}

const boxHtml = () => page.innerHTML(box);

test("injected markup is neutralised on open and on save", async () => {
  await open({
    contentType: "song",
    initialContent: 'Grace<img src="x" onerror="window.__pwned=1"><script>window.__pwned=2</script><b onclick="window.__pwned=3">!</b>',
  });
  assert.equal(await boxHtml(), "Grace<b>!</b>");
  await page.click(box);
  await page.evaluate(() =>
    document.execCommand("insertHTML", false, '<span onmouseover="window.__pwned=4" style="color: red">x</span><a href="javascript:window.__pwned=5">l</a><img src="y" onerror="window.__pwned=6">'),
  );
  const saved = await save();
  assert.doesNotMatch(saved.html, /onerror|onmouseover|onclick|<script|<img|<a\b|javascript:/i);
  assert.match(saved.html, /<span style="color: red">x<\/span>/);
  await page.waitForTimeout(100); // a broken image would have fired by now
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test("size buttons and the typed size write the override", async () => {
  await open({ contentType: "song", initialContent: "Text" });
  await page.getByRole("button", { name: "Larger" }).click();
  assert.equal(await page.inputValue(`${editor} input[aria-label='Size']`), "85");
  assert.equal(await page.evaluate((sel) => getComputedStyle(document.querySelector(sel)).fontSize, box), "85px");
  await page.fill(`${editor} input[aria-label='Size']`, "12");
  await page.getByRole("button", { name: "Smaller" }).click();
  assert.deepEqual((await save()).overrides, { fontSize: 10 });

  await open({ contentType: "song", initialContent: "Text" });
  await page.fill(`${editor} input[aria-label='Size']`, "abc");
  assert.deepEqual((await save()).overrides, { fontSize: 80 });
});

test("the case toggle works on a selection, then on the whole box", async () => {
  await open({ contentType: "song", initialContent: "Hello world" });
  await page.evaluate((sel) => {
    const text = document.querySelector(sel).firstChild;
    const r = document.createRange();
    r.setStart(text, 0);
    r.setEnd(text, 5);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  }, box);
  const toggle = page.getByTitle("Toggle UPPERCASE / lowercase");
  await toggle.click();
  assert.equal(await page.textContent(box), "HELLO world");
  await toggle.click();
  assert.equal(await page.textContent(box), "hello world");
  await page.evaluate(() => getSelection().removeAllRanges());
  await toggle.click();
  assert.equal(await page.textContent(box), "HELLO WORLD");
  assert.equal((await save()).html, "HELLO WORLD");
});

test("notes: numbering toggles, Enter continues it, and saved HTML loses background colours", async () => {
  await open({ contentType: "notes", initialContent: 'Alpha<br><span style="background-color: yellow; color: red">Beta</span>' });
  const numbering = page.getByTitle("Toggle Numbering (1. 2. 3.)");
  await numbering.click();
  assert.equal(await boxHtml(), "1. Alpha<br>2. Beta");
  await numbering.click();
  assert.equal(await boxHtml(), "Alpha<br>Beta");
  await numbering.click();
  await page.click(box);
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  await page.keyboard.type("Gamma");
  assert.equal(await page.evaluate((sel) => document.querySelector(sel).innerText, box), "1. Alpha\n2. Beta\n3. Gamma");
  await save();

  await open({ contentType: "notes", initialContent: '<span style="background-color: yellow; color: red">Hi</span>' });
  await page.click(box);
  await page.keyboard.press("End");
  await page.keyboard.type("!");
  const saved = await save();
  assert.doesNotMatch(saved.html, /background/);
  assert.match(saved.html, /color: red/);
});

test("a Bible item with empty text opens empty with its reference; only moving the caret closes without a question", async () => {
  await open({ contentType: "bible", initialContent: "", bibleReference: "John 3:16" });
  assert.equal(await boxHtml(), "");
  assert.equal(await page.textContent(`${editor} [data-reference]`), "John 3:16");
  await page.click(box);
  await page.keyboard.press("Home");
  let asked = false;
  page.once("dialog", (d) => {
    asked = true;
    void d.dismiss();
  });
  await page.keyboard.press("Escape");
  await page.waitForSelector(editor, { state: "detached" });
  assert.equal(asked, false);
});

// The song editor's AI lyric search in the real console page on the test host, through the core's
// chat command to a loopback AI double: without a key it says so and asks nothing; with the key
// in the core's store the core sends it, and the found song imports into the editor. The page
// never holds the key. A refused key, a busy or failing service, an unreadable answer and one far
// larger than a song each say what happened; only models that all answered with nothing mean the
// song was not found.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { rm } from "node:fs/promises";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

const KEY = "sk-or-v1-browser-test-key-42";
const ANSWER =
  "TITLE: Amazing Grace\nARTIST: John Newton\nCATEGORY: hymn\n\n" +
  "Amazing grace how sweet the sound\nThat saved a wretch like me\n\n\n" +
  "I once was lost but now am found\nWas blind but now I see [1]";

let host, page, outDir, ai;
const seen = [];
const found = { status: 200, body: JSON.stringify({ choices: [{ message: { content: ANSWER } }] }) };
let reply = found;

before(async () => {
  ai = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      seen.push({ url: req.url, headers: req.headers, body: JSON.parse(body) });
      res.on("error", () => {});
      res.writeHead(reply.status, { "Content-Type": "application/json" });
      res.end(reply.body);
    });
  });
  await new Promise((r) => ai.listen(0, "127.0.0.1", r));
  outDir = await buildConsolePage("kivo-ai-lyrics-");
  host = await startHost({
    assets: outDir,
    env: { KIVO_AI_CHAT_URL: `http://127.0.0.1:${ai.address().port}/v1/chat/completions`, KIVO_KEY_STORE: "file" },
  });
  page = await openConsole(host);
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
  ai?.closeAllConnections();
  await new Promise((r) => (ai ? ai.close(r) : r()));
});

test("finds a song through the core and imports it into the song editor", async () => {
  await page.click('.kivo-header-tab[data-tab="songs"]');
  await page.locator(".kivo-lib-tile", { hasText: "Add Song" }).click();
  const studio = page.locator(".kivo-song-studio");
  await studio.getByRole("tab", { name: "AI Song Lookup" }).click();
  const query = studio.getByLabel("Search Query (Title, Artist, or Lyric Line)");

  await query.fill("Amazing Grace");
  await studio.getByRole("button", { name: "Search" }).click();
  await studio.getByText("AI Service Not Configured").waitFor();
  await studio.getByText("AI lyric lookup needs an AI key: add one in Settings → AI Service").waitFor();
  assert.equal(seen.length, 0);

  await host.invoke("keys_set", { name: "ai", value: KEY });
  await query.fill("  amazing grace ");
  await studio.getByRole("button", { name: "Search" }).click();
  await studio.getByRole("button", { name: "Import to Studio" }).click();

  assert.equal(seen.length, 1);
  assert.equal(seen[0].url, "/v1/chat/completions");
  assert.equal(seen[0].headers.authorization, `Bearer ${KEY}`);
  assert.equal(seen[0].body.model, "perplexity/sonar");
  assert.equal(seen[0].body.temperature, 0.15);
  assert.deepEqual(seen[0].body.messages.map((m) => m.role), ["user"]);
  assert.match(seen[0].body.messages[0].content, /lyrics of the song: "amazing grace"\.\n/);

  await studio.getByRole("tab", { name: "Lyrics Editor", selected: true }).waitFor();
  assert.equal(await studio.getByPlaceholder("Song title").inputValue(), "Amazing Grace");
  assert.equal(await studio.getByPlaceholder("Artist or composer").inputValue(), "John Newton");
  assert.equal(await studio.getByRole("combobox").inputValue(), "hymn");
  assert.equal(
    await studio.getByRole("textbox", { name: "Lyrics" }).inputValue(),
    "Amazing grace how sweet the sound\nThat saved a wretch like me\n\n\nI once was lost but now am found\nWas blind but now I see",
  );

  const pageStorage = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.match(pageStorage, /amazing grace_lines_4/);
  assert.doesNotMatch(pageStorage, new RegExp(KEY));
});

test("a refused key, a failing service, an unreadable or oversized answer say what happened; empty answers mean not found", async () => {
  const studio = page.locator(".kivo-song-studio");
  if (!(await studio.count())) {
    await page.click('.kivo-header-tab[data-tab="songs"]');
    await page.locator(".kivo-lib-tile", { hasText: "Add Song" }).click();
  }
  await studio.getByRole("tab", { name: "AI Song Lookup" }).click();
  const json = (status, v) => ({ status, body: JSON.stringify(v) });
  const content = (text) => json(200, { choices: [{ message: { content: text } }] });
  // [query, the service's answer, the notice's heading, its text]
  const cases = [
    ["Blessed Assurance", json(401, { error: { message: "User not found." } }), "Access Restricted",
      "AI search failed: The AI service refused the key as unauthorized (HTTP 401): User not found."],
    ["It Is Well", json(429, { error: { message: "Rate limit exceeded" } }), "Lyric Search Failed", "AI search failed: Rate limit exceeded"],
    ["How Great Thou Art", json(500, { error: { code: 500 } }), "Lyric Search Failed", "AI search failed: OpenRouter chat request failed"],
    ["Be Thou My Vision", { status: 200, body: "<html>busy</html>" }, "Lyric Search Failed", /^AI search failed: error decoding response body \(HTTP 200/],
    // 40 MiB where a song takes a few kilobytes: refused unread, and the editor is offered nothing.
    ["Great Is Thy Faithfulness", content("Great is thy faithfulness\n".repeat(1600000)), "Lyric Search Failed",
      "AI search failed: The AI service's answer is larger than 256 KiB, the most this request takes; nothing of it was used"],
    ["Unknown Hymn 77", content("   "), "Song Not Found", 'We couldn\'t find the lyrics for "Unknown Hymn 77". Please verify the song title and artist.'],
  ];
  for (const [query, answer, heading, text] of cases) {
    reply = answer;
    const before = seen.length;
    await studio.getByLabel("Search Query (Title, Artist, or Lyric Line)").fill(query);
    await studio.getByRole("button", { name: "Search" }).click();
    // The search has ended when its field takes input again.
    await studio.locator('input[aria-label="Search Query (Title, Artist, or Lyric Line)"]:not([disabled])').waitFor();
    const notice = studio.locator(".kivo-studio-notice");
    assert.equal(await notice.locator("strong").textContent(), heading, query);
    const shown = await notice.locator("span").textContent();
    if (text instanceof RegExp) assert.match(shown, text, query);
    else assert.equal(shown, text, query);
    // Every model of the order was asked.
    assert.equal(seen.length - before, 3, query);
  }
  reply = found;
});

// Protocol cases, sent raw: Socket.IO packets whose payload does not fit their
// type end the connection; a client's close over polling ends the waiting poll
// with a noop; a NUL in a query value is refused; an upload's file of exactly
// the 64 MiB limit is taken, one byte more is not.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import { startServer, connect, next } from "./harness.mjs";

const uiDir = process.env.KIVO_UI_DIR ?? path.resolve(import.meta.dirname, "../../../ui");
const WebSocket = createRequire(path.join(uiDir, "package.json"))("ws");
const LIMIT = 67108864;

let echo;
let full;
before(async () => {
  [echo, full] = await Promise.all([startServer({ echo: true }), startServer()]);
});
after(async () => {
  await Promise.all([echo?.stop(), full?.stop()]);
});

/** A raw Engine.IO WebSocket that has joined the default namespace. */
async function rawSocket(port) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`);
  const frames = [];
  const waiters = [];
  ws.on("message", (data) => {
    frames.push(String(data));
    for (const w of waiters.splice(0)) w();
  });
  const closed = new Promise((resolve) => ws.on("close", () => resolve(true)));
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  const frame = async (pred) => {
    for (;;) {
      const f = frames.find(pred);
      if (f) return f;
      await new Promise((r) => waiters.push(r));
    }
  };
  await frame((f) => f.startsWith("0{"));
  ws.send("40");
  await frame((f) => f.startsWith("40{"));
  return { ws, closed, frame };
}

const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r(false), ms))]);

test("an event whose payload is not [name, ...args] closes the connection; a valid one does not", async () => {
  const cases = [
    ["42{}", true],
    ["42[]", true],
    ["42[1]", true], // events are named by text
    ["4abc", true], // no such packet type
    ['42abc["echo",1]', true], // no acknowledgement id, no JSON
    ["42null", true],
    ['42"echo"', true],
    ['42["disconnect"]', true], // a reserved name
    ["42", true],
    ["41{}", true], // a disconnect carries nothing
    ["43[]", false], // an acknowledgement nobody asked for
    ['42["echo",1]', false],
  ];
  // Each case on a fresh connection: the verdicts are asked for all at once.
  const results = await Promise.all(
    cases.map(async ([packet]) => {
      const s = await rawSocket(echo.port);
      s.ws.send(packet);
      // A valid packet is followed by a probe that must be answered: the socket is still served.
      s.ws.send('42["echo","probe"]');
      const answered = s.frame((f) => f === '42["echo","probe"]').then(() => "open");
      const verdict = await Promise.race([s.closed.then(() => "closed"), answered, within(new Promise(() => {}), 3000).then(() => "silent")]);
      s.ws.close();
      return verdict;
    }),
  );
  assert.deepEqual(
    results,
    cases.map(([, closes]) => (closes ? "closed" : "open")),
  );
});

test("a client's close over polling answers the waiting poll with a noop", async () => {
  const base = `http://127.0.0.1:${echo.port}/socket.io/?EIO=4&transport=polling`;
  const open = await (await fetch(base)).text();
  const { sid } = JSON.parse(open.slice(1));
  const url = `${base}&sid=${sid}`;
  assert.equal(await (await fetch(url, { method: "POST", body: "40" })).text(), "ok");
  assert.match(await (await fetch(url)).text(), /^40\{"sid":/);
  const waiting = fetch(url).then((r) => r.text());
  // The poll is waiting at the server before the close goes out.
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await (await fetch(url, { method: "POST", body: "1" })).text(), "ok");
  assert.equal(await waiting, "6");
  const after = await fetch(url);
  assert.equal(after.status, 400);
});

async function pairedToken() {
  const socket = connect(full.port, { transports: ["websocket"] });
  await next(socket, "connect");
  const { pin } = await full.invoke("remote_get_status");
  const approved = next(socket, "pin-approved");
  socket.emit("verify-pin", { pin });
  const [{ token }] = await approved;
  return { socket, token };
}

function upload(token, bytes, name = "slide.png") {
  const form = new FormData();
  form.append("file", new Blob([bytes]), name);
  return fetch(`http://127.0.0.1:${full.port}/upload-media`, { method: "POST", body: form, headers: { "x-kivo-token": token } });
}

test("a NUL in a query value is refused, not cut short", async () => {
  const { socket, token } = await pairedToken();
  try {
    const res = await upload(token, Buffer.from("picture"));
    assert.equal(res.status, 200);
    const saved = new URL((await res.json()).url).searchParams.get("path");
    const media = (query) => fetch(`http://127.0.0.1:${full.port}/local-media?${query}&token=${token}`);
    assert.equal((await media(`path=${encodeURIComponent(saved)}`)).status, 200);
    const cut = await media(`path=${encodeURIComponent(saved)}%00.txt`);
    assert.equal(cut.status, 400);
    assert.match(await cut.text(), /^Failed to deserialize query string: .*NUL/);
  } finally {
    socket.close();
  }
});

test("an upload of exactly 64 MiB is taken; one byte more is refused", async () => {
  const { socket, token } = await pairedToken();
  try {
    const exact = await upload(token, Buffer.alloc(LIMIT, 7), "big.mp4");
    assert.equal(exact.status, 200, await exact.clone().text());
    const over = await upload(token, Buffer.alloc(LIMIT + 1, 7), "bigger.mp4");
    assert.equal(over.status, 413);
    assert.deepEqual(await over.json(), { error: "File exceeds the upload limit" });
  } finally {
    socket.close();
  }
});

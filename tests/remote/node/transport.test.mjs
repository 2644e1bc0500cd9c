// The socket layer against the stock socket.io client: each transport, events
// both ways, acknowledgements, the auth payload, binary attachments, the
// payload limit, one data request and one upgrade at a time, WebSocket frames
// written by hand, a killed client and many clients at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import { randomBytes } from "node:crypto";
import { startServer, connect, joined, next, sleep, WebSocket } from "./harness.mjs";

const SCALE = 0.05; // heartbeat 500 ms, timeout 1000 ms
let server;
// The promise's value, or false after `ms` (a timer that keeps nothing alive).
const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r(false), ms).unref())]);

before(async () => {
  server = await startServer({ echo: true, scale: SCALE });
});
after(async () => {
  await server?.stop();
});

const variants = [
  { name: "polling", options: { transports: ["polling"] }, final: "polling" },
  { name: "websocket", options: { transports: ["websocket"] }, final: "websocket" },
  { name: "upgrade", options: {}, final: "websocket" },
];

for (const v of variants) {
  test(`${v.name}: connect, auth, events both ways and acknowledgements`, async () => {
    const auth = { token: "abc", nested: { n: 1 } };
    const socket = connect(server.port, { ...v.options, auth });
    try {
      await next(socket, "connect");
      if (v.name === "upgrade" && socket.io.engine.transport.name !== "websocket") {
        await new Promise((resolve) => socket.io.engine.once("upgrade", resolve));
      }
      assert.equal(socket.io.engine.transport.name, v.final);
      const seen = await socket.timeout(5000).emitWithAck("auth");
      assert.deepEqual(seen, auth);
      const echoed = next(socket, "echo");
      const acked = await socket.timeout(5000).emitWithAck("echo", { text: "héllo", list: [1, 2, 3] }, 7);
      assert.deepEqual(acked, [{ text: "héllo", list: [1, 2, 3] }, 7]);
      assert.deepEqual(await echoed, [{ text: "héllo", list: [1, 2, 3] }]);
      // Several events in a row keep their order.
      const got = [];
      socket.on("echo", (n) => got.push(n));
      for (let i = 0; i < 20; i++) socket.emit("echo", i);
      while (got.length < 20) await sleep(10);
      assert.deepEqual(got, [...Array(20).keys()]);
      // Binary attachments are taken in.
      const shape = await socket
        .timeout(5000)
        .emitWithAck("describe", Buffer.from([1, 2, 3]), { file: Buffer.alloc(10) }, "x");
      assert.deepEqual(shape, [{ bytes: 3 }, { fileBytes: 10 }, "x"]);
    } finally {
      socket.close();
    }
  });

  test(`${v.name}: a packet over the payload limit closes the connection`, async () => {
    const socket = connect(server.port, v.options);
    try {
      await next(socket, "connect");
      const id = socket.id;
      const gone = server.waitFor((m) => m.type === "disconnect" && m.id === id);
      const closed = next(socket, "disconnect");
      socket.emit("echo", "x".repeat(150000));
      const [reason] = await closed;
      assert.match(reason, /transport (close|error)/);
      await gone;
    } finally {
      socket.close();
    }
  });
}

/** A raw POST to a polling session that sends its header and part of its body, then waits. */
function heldPost(sid) {
  const sock = net.connect({ port: server.port, host: "127.0.0.1" });
  let reply = "";
  const closed = new Promise((resolve) => sock.on("close", () => resolve(reply.split("\r\n")[0])));
  sock.on("data", (d) => (reply += d));
  sock.on("error", () => {});
  sock.write(
    `POST /socket.io/?EIO=4&transport=polling&sid=${sid} HTTP/1.1\r\nHost: 127.0.0.1\r\n` +
      "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: 90000\r\n\r\n42",
  );
  return { sock, closed };
}

test("polling: a data request that overlaps another is refused and ends the session, the first with it", async () => {
  const socket = connect(server.port, { transports: ["polling"] });
  try {
    await next(socket, "connect");
    assert.deepEqual(await socket.timeout(5000).emitWithAck("echo", 1), [1]);
    const sid = socket.io.engine.id;
    const id = socket.id;
    const gone = server.waitFor((m) => m.type === "disconnect" && m.id === id);
    const disconnected = next(socket, "disconnect");
    // Two POSTs whose bodies never end: whichever the server reads second is the overlap.
    const posts = [heldPost(sid), heldPost(sid)];
    const ends = await within(Promise.all(posts.map((p) => p.closed)), 10000);
    assert.ok(ends, "the server left a data request open");
    assert.equal(ends.filter((line) => line === "HTTP/1.1 400 Bad Request").length, 1, ends.join(" | "));
    assert.equal((await gone).reason, "transport error");
    await disconnected;
  } finally {
    socket.close();
  }
});

/** An upgrade request for a session; resolves "open" (the WebSocket was accepted) or the refusal's status. */
function upgradeRequest(sid) {
  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/socket.io/?EIO=4&transport=websocket&sid=${sid}`);
  const outcome = new Promise((resolve) => {
    ws.once("open", () => resolve("open"));
    ws.once("unexpected-response", (_req, res) => resolve(res.statusCode));
    ws.once("error", (e) => resolve(e.message));
  });
  const closed = new Promise((resolve) => ws.once("close", () => resolve(true)));
  return { ws, outcome, closed };
}

test("polling: one upgrade in flight; others are refused before they become WebSockets, the session goes on", async () => {
  const socket = connect(server.port, { transports: ["polling"] });
  const held = [];
  try {
    await next(socket, "connect");
    const sid = socket.io.engine.id;
    const first = upgradeRequest(sid);
    held.push(first);
    assert.equal(await first.outcome, "open");
    // While the first never sends its probe, every other upgrade is answered 400.
    const others = Array.from({ length: 5 }, () => upgradeRequest(sid));
    held.push(...others);
    assert.deepEqual(await Promise.all(others.map((o) => o.outcome)), [400, 400, 400, 400, 400]);
    assert.deepEqual(await socket.timeout(5000).emitWithAck("echo", "still polling"), ["still polling"]);
    // The probe that never came is dropped at the upgrade time-out (0.5 s here); then an upgrade is taken again.
    assert.ok(await within(first.closed, 10000), "the pending upgrade was never ended");
    const again = upgradeRequest(sid);
    held.push(again);
    assert.equal(await again.outcome, "open");
    assert.ok(socket.connected);
  } finally {
    for (const h of held) h.ws.terminate();
    socket.close();
  }
});

/** One client frame, byte by byte: masked unless told, `claimed` a length other than the payload's. */
function clientFrame(opcode, payload, { fin = true, masked = true, rsv = 0, claimed } = {}) {
  const data = Buffer.from(payload);
  const n = claimed ?? data.length;
  const m = masked ? 0x80 : 0;
  let head;
  if (n < 126) head = Buffer.from([(fin ? 0x80 : 0) | rsv | opcode, m | n]);
  else if (n <= 0xffff) {
    head = Buffer.from([(fin ? 0x80 : 0) | rsv | opcode, m | 126, 0, 0]);
    head.writeUInt16BE(n, 2);
  } else {
    head = Buffer.from([(fin ? 0x80 : 0) | rsv | opcode, m | 127, 0, 0, 0, 0, 0, 0, 0, 0]);
    head.writeBigUInt64BE(BigInt(n), 2);
  }
  const key = masked ? randomBytes(4) : Buffer.alloc(0);
  return Buffer.concat([head, key, masked ? data.map((b, i) => b ^ key[i & 3]) : data]);
}

/** A WebSocket spoken by hand on a raw connection, joined to the default namespace. */
async function handWebSocket(port) {
  const sock = net.connect({ port, host: "127.0.0.1" });
  sock.on("error", () => {});
  sock.write(
    "GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n" +
      `Connection: Upgrade\r\nSec-WebSocket-Key: ${randomBytes(16).toString("base64")}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
  );
  let buf = Buffer.alloc(0);
  let upgraded = false;
  const frames = [];
  const waiters = new Set();
  const wake = () => waiters.forEach((w) => w());
  const closed = new Promise((resolve) => sock.on("close", () => (resolve(true), wake())));
  sock.on("data", (d) => {
    buf = Buffer.concat([buf, d]);
    if (!upgraded) {
      const at = buf.indexOf("\r\n\r\n");
      if (at < 0) return;
      buf = buf.subarray(at + 4);
      upgraded = true;
    }
    for (;;) {
      if (buf.length < 2) break;
      let n = buf[1] & 0x7f;
      let at = 2;
      if (n === 126) [n, at] = buf.length < 4 ? [Infinity, 0] : [buf.readUInt16BE(2), 4];
      else if (n === 127) [n, at] = buf.length < 10 ? [Infinity, 0] : [Number(buf.readBigUInt64BE(2)), 10];
      if (buf.length < at + n) break;
      frames.push({ opcode: buf[0] & 0x0f, text: buf.subarray(at, at + n).toString("latin1") });
      buf = buf.subarray(at + n);
    }
    wake();
  });
  // The first frame that matches, or false once the connection is gone or after `ms`.
  const frame = (pred, ms = 5000) =>
    within(
      new Promise((resolve) => {
        const check = () => {
          const f = frames.find(pred);
          if (f || sock.destroyed) waiters.delete(check), resolve(f ?? false);
        };
        waiters.add(check);
        check();
      }),
      ms,
    );
  const ws = { sock, closed, frame, send: (...a) => sock.write(clientFrame(...a)) };
  assert.ok(await frame((f) => f.text.startsWith("0{")), "no open packet");
  ws.send(1, "40");
  assert.ok(await frame((f) => f.text.startsWith("40{")), "not joined");
  return ws;
}

test("WebSocket frames a client may not send end its connection; fragments, pings and its close are served", async () => {
  const x = (n) => "x".repeat(n);
  const cases = [
    // [what, frames to send ([opcode, payload, options]), ends]
    ["an unmasked frame", [[1, '42["echo",1]', { masked: false }]], true],
    ["a reserved bit set", [[1, '42["echo",1]', { rsv: 0x40 }]], true],
    ["an opcode of no frame", [[3, "42"]], true],
    ["a continuation with nothing to continue", [[0, '42["echo",1]']], true],
    ["a ping of 126 bytes", [[9, x(126)]], true],
    ["a ping in fragments", [[9, "hi", { fin: false }]], true],
    ["a new message inside a fragmented one", [[1, '42["ec', { fin: false }], [1, '42["echo",1]']], true],
    ["text that is not UTF-8", [[1, Buffer.from([0x34, 0x32, 0x5b, 0x22, 0xff, 0x22, 0x5d])]], true],
    ["a frame whose length alone is over the limit", [[1, "42", { claimed: 200000 }]], true],
    ["fragments that together are over the limit", [[1, x(60000), { fin: false }], [0, x(60000)]], true],
    ["a message in three fragments, a ping between them", [[1, '42["ec', { fin: false }], [9, "hi"], [0, 'ho","frag', { fin: false }], [0, '"]']], false],
    ["a pong nobody asked for", [[10, "hi"]], false],
  ];
  // A server of its own at the real heartbeat (a ping every 10 s), so that
  // only a fault ends a connection here, never its heartbeat going unanswered.
  const own = await startServer({ echo: true });
  try {
    // Each on a connection of its own, all at once. One that must end is sent
    // nothing more (a server waiting for more bytes would stay silent); one
    // that must go on is sent a probe, which must be answered.
    const verdicts = await Promise.all(
      cases.map(async ([, frames, ends]) => {
        const ws = await handWebSocket(own.port);
        try {
          for (const f of frames) ws.send(...f);
          if (ends) return (await within(ws.closed, 8000)) ? "ended" : "silent";
          ws.send(1, '42["echo","probe"]');
          const answered = ws.frame((f) => f.text === '42["echo","probe"]').then((f) => (f ? "served" : "silent"));
          return await Promise.race([ws.closed.then(() => "ended"), answered]);
        } finally {
          ws.sock.destroy();
        }
      }),
    );
    assert.deepEqual(
      verdicts.map((v, i) => `${cases[i][0]}: ${v}`),
      cases.map(([what, , ends]) => `${what}: ${ends ? "ended" : "served"}`),
    );

    // The fragments make one message, and the ping between them is answered with its own bytes.
    const ws = await handWebSocket(own.port);
    try {
      ws.send(1, '42["ec', { fin: false });
      ws.send(9, "hi");
      ws.send(0, 'ho","frag"]');
      assert.ok(await ws.frame((f) => f.opcode === 10 && f.text === "hi"), "no pong");
      assert.ok(await ws.frame((f) => f.text === '42["echo","frag"]'), "no echo of the fragmented message");
      // The client's close is answered with the same code, then the connection ends.
      ws.send(8, Buffer.from([0x03, 0xe8]));
      const answer = await ws.frame((f) => f.opcode === 8);
      assert.ok(answer, "no close frame back");
      assert.equal(Buffer.from(answer.text, "latin1").readUInt16BE(0), 1000);
      assert.ok(await within(ws.closed, 5000), "the connection stayed open after the close handshake");
    } finally {
      ws.sock.destroy();
    }
  } finally {
    await own.stop();
  }
});

test("a namespace other than the default is refused", async () => {
  const socket = connect(server.port, { transports: ["websocket"] });
  const other = socket.io.socket("/admin");
  try {
    const [err] = await next(other, "connect_error");
    assert.equal(err.message, "Invalid namespace");
  } finally {
    other.close();
    socket.close();
  }
});

// A client in a process of its own, killed with SIGKILL once connected.
async function killedClient(transports) {
  const code = `
    const { createRequire } = require("node:module");
    const r = createRequire(process.env.KIVO_UI_DIR + "/package.json");
    const { io } = r("socket.io-client");
    const s = io("http://127.0.0.1:${server.port}", { transports: ${JSON.stringify(transports)}, reconnection: false });
    s.on("connect", () => console.log(s.id));
  `;
  const child = spawn(process.execPath, ["-e", code], { stdio: ["ignore", "pipe", "inherit"], env: process.env });
  const id = await new Promise((resolve) => child.stdout.once("data", (d) => resolve(String(d).trim())));
  await server.waitFor((m) => m.type === "connect" && m.id === id, { from: 0 });
  const gone = server.waitFor((m) => m.type === "disconnect" && m.id === id, { timeout: 30000 });
  child.kill("SIGKILL");
  return gone;
}

test("a killed polling client is found by the heartbeat", async () => {
  const gone = await killedClient(["polling"]);
  assert.equal(gone.reason, "ping timeout");
});

test("a killed WebSocket client is found when its connection drops", async () => {
  const gone = await killedClient(["websocket"]);
  assert.match(gone.reason, /transport close|ping timeout/);
});

test("200 clients, arriving as a crowd of phones does, all hear one broadcast", async () => {
  // The server at its designed heartbeat and join time: scaled down to a second, a client whose
  // loop is starved on a busy machine misses them and is dropped, which is not what this checks.
  const crowd = await startServer({ echo: true, scale: 1 });
  const sockets = [];
  try {
    // Phones come in a few at a time, not in one burst: each group opens its connections together
    // and the next comes once they have joined. A quarter of them poll.
    for (let first = 0; first < 200; first += 20) {
      const group = [];
      for (let i = first; i < first + 20; i++) {
        group.push(connect(crowd.port, { transports: i % 4 === 0 ? ["polling"] : ["websocket"], timeout: 60000 }));
      }
      sockets.push(...group);
      await Promise.all(group.map((s) => joined(s, 90000)));
    }
    assert.ok(sockets.every((s) => s.connected), "a client left before the broadcast");
    const heard = Promise.all(sockets.map((s) => next(s, "news", 60000)));
    const reply = crowd.waitFor((m) => m.type === "broadcasted", { timeout: 60000 });
    crowd.send({ op: "broadcast", event: "news", payload: { n: 42 } });
    assert.equal((await reply).reached, 200);
    for (const [payload] of await heard) assert.deepEqual(payload, { n: 42 });
  } finally {
    for (const s of sockets) s.close();
    await crowd.stop();
  }
});

// The socket layer against the stock socket.io client: each transport, events
// both ways, acknowledgements, the auth payload, binary attachments, the
// payload limit, a killed client and many clients at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { startServer, connect, next, sleep } from "./harness.mjs";

const SCALE = 0.05; // heartbeat 500 ms, timeout 1000 ms
let server;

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

test("200 clients at once all hear a broadcast", async () => {
  const sockets = [];
  try {
    for (let i = 0; i < 200; i++) {
      sockets.push(connect(server.port, { transports: i % 4 === 0 ? ["polling"] : ["websocket"] }));
    }
    await Promise.all(sockets.map((s) => (s.connected ? null : next(s, "connect", 20000))));
    const heard = Promise.all(sockets.map((s) => next(s, "news", 20000)));
    const reply = server.waitFor((m) => m.type === "broadcasted");
    server.send({ op: "broadcast", event: "news", payload: { n: 42 } });
    assert.equal((await reply).reached, 200);
    for (const [payload] of await heard) assert.deepEqual(payload, { n: 42 });
  } finally {
    for (const s of sockets) s.close();
  }
});

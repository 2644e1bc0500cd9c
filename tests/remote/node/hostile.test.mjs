// Clients that try to exhaust the phone server, run at the usual limit of
// 1024 descriptors (prlimit): many sockets that answer every ping, sockets
// that join and drop by the thousand, plain connections that send nothing,
// uploads that trickle without a token, sockets that send binary attachments,
// a paired phone that floods the console with commands and a socket that
// floods the log with wrong PINs. After each wave a paired phone reconnects
// with its token and uploads a picture, and the server's descriptors, memory
// and CPU are read from /proc (the figures are printed; times are reported,
// not asserted). Polling sessions that never pair and send slow data requests
// and upgrades that never probe: the server holds at most half the descriptors.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import net from "node:net";
import { startServer, connect, next, sleep, WebSocket } from "./harness.mjs";
import { siege } from "./siege.mjs";

const SCALE = 0.05; // heartbeat 500 ms; an unpaired socket may stay 6 s; the upload floor is 40 KiB in 0.5 s
const DESCRIPTORS = 1024;
let server;
let phone; // { socket, token }
let hostByte = 0;

function address() {
  hostByte += 1;
  return `127.0.${40 + Math.floor(hostByte / 250)}.${(hostByte % 250) + 2}`;
}
const PHONE_ADDRESS = "127.0.39.9";

/** Descriptors, resident memory and CPU time of the server process. */
function stats() {
  const pid = server.child.pid;
  const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  const cpu = (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in seconds (100 ticks a second)
  return { fds: readdirSync(`/proc/${pid}/fd`).length, rssMiB: rss, cpu };
}

/** The share of one core the server used over `ms`. */
async function cpuShare(ms = 1000) {
  const a = stats();
  const t0 = performance.now();
  await sleep(ms);
  const b = stats();
  return (b.cpu - a.cpu) / ((performance.now() - t0) / 1000);
}

async function pairPhone(localAddress = PHONE_ADDRESS) {
  const socket = connect(server.port, { transports: ["websocket"], localAddress });
  await next(socket, "connect");
  const { pin } = await server.invoke("remote_get_status");
  const approved = next(socket, "pin-approved");
  socket.emit("verify-pin", { pin, deviceName: "Paired phone" });
  const [{ token }] = await approved;
  return { socket, token };
}

/** The paired phone drops its connection and comes back with its token; the time it took. */
async function reconnectPhone() {
  phone.socket.close();
  const t0 = performance.now();
  const socket = connect(server.port, { transports: ["websocket"], localAddress: PHONE_ADDRESS, auth: { token: phone.token }, timeout: 20000 });
  const [confirm] = await next(socket, "registration-confirm", 20000);
  const ms = performance.now() - t0;
  phone = { socket, token: confirm.token };
  return ms;
}

async function phoneUpload() {
  const form = new FormData();
  form.append("file", new Blob([Buffer.from("a picture from the paired phone")]), "photo.jpg");
  const res = await fetch(`http://127.0.0.1:${server.port}/upload-media`, { method: "POST", body: form, headers: { "x-kivo-token": phone.token } });
  return res.status;
}

/** The paired phone is served: it reconnects and uploads. */
async function phoneStillServed(t, label) {
  const ms = await reconnectPhone();
  assert.equal(await phoneUpload(), 200);
  t.diagnostic(`${label}: the paired phone reconnected in ${ms.toFixed(0)} ms and uploaded`);
}

before(async () => {
  server = await startServer({ scale: SCALE, wrap: ["prlimit", `--nofile=${DESCRIPTORS}`, "--"] });
  phone = await pairPhone();
});
after(async () => {
  phone?.socket.close();
  await server?.stop();
});

/** Sockets with what happened to them: connected at some time, and connected now. */
function wave(count, addresses) {
  const sockets = [];
  let joined = 0;
  for (let i = 0; i < count; i++) {
    const s = connect(server.port, { transports: ["websocket"], localAddress: addresses[i % addresses.length], timeout: 20000 });
    s.once("connect", () => joined++);
    sockets.push(s);
  }
  return {
    sockets,
    joined: () => joined,
    held: () => sockets.filter((s) => s.connected).length,
    /** Until sockets have joined and none more for a second (at most `ms`). */
    async settle(ms = 15000) {
      const t0 = performance.now();
      let last = -1;
      while (performance.now() - t0 < ms && (joined === 0 || joined !== last)) {
        last = joined;
        await sleep(1000);
      }
    },
    close: () => sockets.forEach((s) => s.close()),
  };
}

test("1,100 unpaired sockets that answer pings: the oldest are let go, none holds on past the pairing time", async (t) => {
  const base = stats();
  // Eleven addresses, a hundred sockets each, all at once: past the cap of one address, the cap
  // of all, and for a moment past the descriptors themselves.
  const w = wave(1100, Array.from({ length: 11 }, () => address()));
  try {
    // The paired phone comes back while the wave is still coming in.
    await sleep(200);
    await phoneStillServed(t, "during the wave of 1,100 sockets");
    await w.settle();
    const held = stats();
    const share = await cpuShare();
    t.diagnostic(
      `held: ${held.fds} descriptors (at start ${base.fds}), ${held.rssMiB.toFixed(1)} MiB (at start ${base.rssMiB.toFixed(1)}), ` +
        `CPU ${(share * 100).toFixed(1)} % of a core; ${w.joined()} of 1100 sockets joined, ${w.held()} still held`,
    );
    assert.ok(w.held() > 0 && w.held() <= DESCRIPTORS / 4, `${w.held()} unpaired sockets held`);
    assert.ok(held.fds < DESCRIPTORS / 2, `${held.fds} descriptors in use`);
    assert.ok(share < 0.5, `the server used ${(share * 100).toFixed(0)} % of a core while holding them`);
    await phoneStillServed(t, "after the wave of 1,100 sockets");

    // Past the pairing time every unpaired socket has been let go; the paired phone stays.
    await sleep(120000 * SCALE + 1500);
    assert.equal(w.held(), 0);
    assert.ok(phone.socket.connected);
    const settled = stats();
    const quiet = await cpuShare();
    t.diagnostic(`settled: ${settled.fds} descriptors, ${settled.rssMiB.toFixed(1)} MiB, CPU ${(quiet * 100).toFixed(1)} %`);
    assert.ok(settled.fds < base.fds + 16, `${settled.fds} descriptors after the wave`);
    assert.ok(quiet < 0.2);
  } finally {
    w.close();
  }
});

/** A POST that sends `head` and then trickles `rate` bytes a second; resolves with the status line. */
function trickle(head, rate) {
  return new Promise((resolve) => {
    const sock = net.connect({ port: server.port, host: "127.0.0.1", localAddress: address() });
    let reply = "";
    let timer;
    sock.on("connect", () => {
      sock.write(head);
      timer = setInterval(() => sock.write("x".repeat(rate / 10)), 100);
    });
    sock.on("data", (d) => (reply += d));
    const done = () => {
      clearInterval(timer);
      resolve(reply.split("\r\n")[0]);
    };
    sock.on("close", done);
    sock.on("error", () => {});
  });
}

function uploadHead({ token = null } = {}) {
  const body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slow.jpg\"\r\n\r\n";
  return (
    "POST /upload-media HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n" +
    (token ? `x-kivo-token: ${token}\r\n` : "") +
    `Content-Length: 10000000\r\n\r\n` +
    (token ? body : "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n")
  );
}

test("uploads that trickle at 2 KB/s hold no slot without a token and are ended below the floor rate", async (t) => {
  const strangers = Array.from({ length: 4 }, () => trickle(uploadHead(), 2000));
  // A paired client that trickles takes a slot, but only until the floor ends it.
  const slowPaired = trickle(uploadHead({ token: phone.token }), 2000);
  await sleep(200);
  assert.equal(await phoneUpload(), 200);
  const ended = await Promise.all([...strangers, slowPaired]);
  t.diagnostic(`trickles ended with: ${[...new Set(ended)].join(", ")}`);
  for (const status of ended) assert.match(status, /^HTTP\/1\.1 (401|408) /);
  assert.match(ended[4], / 408 /);
  await phoneStillServed(t, "trickling uploads");
});

test("300 unpaired sockets sending 10 attachments of ~100 kB each: refused before they are held", async (t) => {
  const base = stats();
  let peak = base.rssMiB;
  const sample = setInterval(() => (peak = Math.max(peak, stats().rssMiB)), 50);
  const w = wave(300, Array.from({ length: 10 }, () => address()));
  try {
    await w.settle();
    const blob = Buffer.alloc(99000, 1);
    let sent = 0;
    for (const s of w.sockets) {
      if (!s.connected) continue;
      s.emit("command", { type: "next" }, ...Array(10).fill(blob));
      sent++;
    }
    for (let i = 0; i < 100 && w.held() > 0; i++) await sleep(100);
    clearInterval(sample);
    const after = stats();
    t.diagnostic(
      `${sent} sockets sent 10 attachments each; memory: ${base.rssMiB.toFixed(1)} MiB before, ${peak.toFixed(1)} MiB at the peak, ${after.rssMiB.toFixed(1)} MiB after`,
    );
    assert.ok(sent >= 200, `only ${sent} sockets got to send`);
    assert.equal(w.held(), 0);
    assert.ok(peak - base.rssMiB < 64, `the server grew by ${(peak - base.rssMiB).toFixed(0)} MiB`);
    await phoneStillServed(t, "attachments");
    // A paired phone may still send binary data: its command reaches the console.
    const mark = server.mark();
    phone.socket.emit("command", { type: "identify", payload: { bytes: Buffer.from([1, 2, 3]) } });
    await server.waitFor((m) => m.type === "event" && m.event === "remote_command_identify", { from: mark });
  } finally {
    clearInterval(sample);
    w.close();
  }
});

/** The console's side of song requests: each is answered at once, to the phone that asked. */
function answerSongs() {
  return server.listen((m) => {
    if (m.type !== "event" || m.event !== "remote_get_songs") return;
    server.send({ op: "emit", event: "remote_get_songs_results", payload: { songs: [{ id: "s1", title: "Song" }], socketId: m.payload.socketId } });
  });
}

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];
// Lines of one kind that the log takes in `ms`: ten per window of 10 s (scaled), and the window under way.
const gatedLines = (ms) => 10 * (Math.floor(ms / (10000 * SCALE)) + 2);

test("40 loops of sockets that join and drop after 20 ms: the console hears of paired phones only, and the paired phone is answered", async (t) => {
  const stopAnswering = answerSongs();
  await sleep(100); // the status of the phone's last reconnect has gone out
  const mark = server.mark();
  const base = stats();
  const end = performance.now() + 3000;
  let joined = 0;
  let sessions = 0;
  // Each opens a WebSocket, joins the namespace ("40") and drops the connection 20 ms later.
  const loop = async (localAddress) => {
    while (performance.now() < end) {
      const ws = new WebSocket(`ws://127.0.0.1:${server.port}/socket.io/?EIO=4&transport=websocket`, { localAddress });
      ws.on("error", () => {});
      ws.on("message", (m) => String(m).startsWith("40") && joined++);
      await new Promise((r) => ["open", "close", "error"].forEach((e) => ws.once(e, r)));
      if (ws.readyState === WebSocket.OPEN) ws.send("40");
      await sleep(20);
      ws.terminate();
      sessions++;
    }
  };
  const delays = [];
  let unanswered = 0;
  const asking = (async () => {
    while (performance.now() < end) {
      const t0 = performance.now();
      const got = next(phone.socket, "songs-list", 5000);
      phone.socket.emit("get-songs");
      try {
        await got;
        delays.push(performance.now() - t0);
      } catch {
        unanswered++;
      }
      await sleep(50);
    }
  })();
  // A second socket of the paired device comes and goes meanwhile: those are changes the console hears.
  const visit = (async () => {
    await sleep(1000);
    const s = connect(server.port, { transports: ["websocket"], localAddress: PHONE_ADDRESS, auth: { token: phone.token } });
    await next(s, "registration-confirm");
    await sleep(500);
    s.close();
  })();
  try {
    await Promise.all([...Array.from({ length: 40 }, () => loop(address())), asking, visit]);
    await sleep(300);
  } finally {
    stopAnswering();
  }
  const statuses = server.since(mark, (m) => m.type === "event" && m.event === "remote_status_changed").map((m) => m.payload.clients);
  const gone = server.since(mark, (m) => m.type === "log" && m.message.startsWith("[RemoteServer] Mobile disconnected"));
  const after = stats();
  t.diagnostic(
    `${sessions} sessions (${joined} joined the namespace); the console heard ${statuses.length} status events (${statuses.slice(0, 8).join(", ")}${statuses.length > 8 ? ", …" : ""}); ` +
      `${gone.length} disconnect lines; get-songs p50 ${percentile(delays, 50).toFixed(1)} ms, max ${Math.max(...delays).toFixed(1)} ms; ` +
      `memory ${base.rssMiB.toFixed(1)} → ${after.rssMiB.toFixed(1)} MiB`,
  );
  assert.ok(joined > 200, `only ${joined} sockets joined`);
  // Two changes: the visit began and ended. Strangers change nothing.
  assert.deepEqual(statuses, [2, 1]);
  assert.equal(unanswered, 0);
  assert.ok(delays.length > 10);
  assert.ok(gone.length <= gatedLines(3300) + 1, `${gone.length} disconnect lines`);
  assert.ok(phone.socket.connected);
});

test("1,100 plain connections that send nothing: the oldest are closed and the paired phone gets back in every time", async (t) => {
  const base = stats();
  const one = address();
  const others = Array.from({ length: 10 }, () => address());
  const sockets = [];
  let opened = 0;
  for (let i = 0; i < 1100; i++) {
    // Half from one address, half from ten.
    const s = net.connect({ port: server.port, host: "127.0.0.1", localAddress: i % 2 ? one : others[i % 10] });
    s.on("connect", () => opened++);
    s.on("error", () => {});
    sockets.push(s);
  }
  try {
    for (let i = 0; i < 100 && opened + sockets.filter((s) => s.destroyed).length < 1100; i++) await sleep(100);
    await sleep(500);
    const held = sockets.filter((s) => !s.destroyed);
    const fromOne = held.filter((s) => s.localAddress === one).length;
    const during = stats();
    const times = [];
    for (let i = 0; i < 8; i++) times.push(await reconnectPhone());
    t.diagnostic(
      `${opened} connected, ${held.length} held (${fromOne} from the one address); ${during.fds} descriptors in use ` +
        `(at start ${base.fds}); the phone reconnected 8 of 8 times, at most in ${Math.max(...times).toFixed(0)} ms`,
    );
    assert.ok(held.length <= DESCRIPTORS / 4, `${held.length} silent connections held`);
    assert.ok(fromOne <= DESCRIPTORS / 8, `${fromOne} silent connections from one address`);
    assert.ok(during.fds < DESCRIPTORS / 2, `${during.fds} descriptors in use`);
    assert.equal(await phoneUpload(), 200);
  } finally {
    for (const s of sockets) s.destroy();
  }
});

test("unpaired polling sessions with slow data requests and upgrades that never probe: the server keeps to half the descriptors", async (t) => {
  // What the tests before left open has closed first.
  for (let i = 0; i < 50 && stats().fds > 32; i++) await sleep(100);
  const base = stats();
  let peak = base.fds;
  const sample = setInterval(() => (peak = Math.max(peak, stats().fds)), 20);
  // 50 sessions from two addresses, each with 25 data requests at a byte a second and 10 upgrades;
  // then 300 sessions that keep to the protocol's one of each.
  const many = await siege(server.port, { sessions: 50, posts: 25, upgrades: 10, addresses: [address(), address()] });
  const each = await siege(server.port, { sessions: 300, posts: 1, upgrades: 1, addresses: [address(), address()] });
  try {
    await phoneStillServed(t, "slow data requests and pending upgrades");
    const newcomer = await pairPhone();
    newcomer.socket.close();
    const during = stats();
    t.diagnostic(
      `${many.requests} requests of ${many.sessions} sessions: ${many.refused()} refused, ${many.held()} still open; ` +
        `${each.requests} of ${each.sessions} sessions that keep to one of each: ${each.held()} still open; ` +
        `descriptors: ${base.fds} at start, ${peak} at the peak, ${during.fds} now`,
    );
    // A second data request, or a second upgrade, of a session is refused at once.
    assert.ok(many.refused() >= many.sessions, `${many.refused()} refused`);
    assert.ok(peak < DESCRIPTORS / 2 + base.fds, `${peak} descriptors at the peak`);
  } finally {
    clearInterval(sample);
    many.close();
    each.close();
  }
});

test("the soft descriptor limit is raised to the hard one at start", async () => {
  const other = await startServer({ scale: SCALE, wrap: ["prlimit", "--nofile=256:2048", "--"] });
  try {
    const limits = readFileSync(`/proc/${other.child.pid}/limits`, "utf8");
    const [, soft, hard] = /Max open files\s+(\d+)\s+(\d+)/.exec(limits);
    assert.deepEqual([soft, hard], ["2048", "2048"]);
  } finally {
    await other.stop();
  }
});

test("a paired phone that sends 800 `next` at once: a burst reaches the console, the rest is dropped and the phone is told", async (t) => {
  const other = await pairPhone("127.0.39.10");
  const mark = server.mark();
  const told = [];
  phone.socket.on("error", (e) => told.push(e.message));
  const t0 = performance.now();
  let last = t0;
  const off = server.listen((m) => {
    if (m.type === "event" && m.event === "remote_command_next") last = performance.now();
  });
  try {
    for (let i = 0; i < 800; i++) phone.socket.emit("command", { type: "next" });
    // Another device, at another address, has an allowance of its own.
    const theirs = server.waitFor((m) => m.type === "event" && m.event === "remote_command_toggle_blackout", { from: mark });
    other.socket.emit("command", { type: "toggle-blackout", payload: { enabled: true } });
    await theirs;
    for (let quiet = 0; quiet < 3; ) {
      const before = last;
      await sleep(100);
      quiet = last === before ? quiet + 1 : 0;
    }
    const span = last - t0;
    const passed = server.since(mark, (m) => m.type === "event" && m.event === "remote_command_next").length;
    t.diagnostic(`${passed} of 800 reached the console in ${span.toFixed(0)} ms; the phone was told ${told.length} times`);
    // Ten at once, then one each 100 ms (scaled): what the console can apply.
    assert.ok(passed >= 10 && passed <= 10 + span / (100 * SCALE) + 2, `${passed} commands passed`);
    assert.ok(told.length >= 1 && told.length <= span / (1000 * SCALE) + 2, `told ${told.length} times`);
    assert.match(told[0], /Too many commands/);
    // Once the allowance has filled again, a command goes through.
    await sleep(1000 * SCALE);
    const again = server.waitFor((m) => m.type === "event" && m.event === "remote_command_next", { from: server.mark() });
    phone.socket.emit("command", { type: "next" });
    await again;
  } finally {
    off();
    phone.socket.off("error");
    other.socket.close();
  }
});

test("twenty pairings from one address: their `next`s together get no more through than one device's allowance", async (t) => {
  const at = "127.0.39.20";
  const phones = [];
  try {
    for (let i = 0; i < 20; i++) phones.push(await pairPhone(at));
    const told = [];
    for (const p of phones) p.socket.on("error", (e) => told.push(e.message));
    const mark = server.mark();
    const t0 = performance.now();
    let last = t0;
    const off = server.listen((m) => {
      if (m.type === "event" && m.event === "remote_command_next") last = performance.now();
    });
    try {
      // Each device alone would be let through its own burst: 20 of 10 each.
      for (let round = 0; round < 10; round++) for (const p of phones) p.socket.emit("command", { type: "next" });
      for (let quiet = 0; quiet < 3; ) {
        const before = last;
        await sleep(100);
        quiet = last === before ? quiet + 1 : 0;
      }
    } finally {
      off();
    }
    const span = last - t0;
    const passed = server.since(mark, (m) => m.type === "event" && m.event === "remote_command_next").length;
    t.diagnostic(`${passed} of 200 from 20 pairings of one address reached the console in ${span.toFixed(0)} ms`);
    assert.ok(passed >= 10 && passed <= 10 + span / (100 * SCALE) + 2, `${passed} commands passed`);
    assert.ok(told.some((m) => /Too many commands/.test(m)));
    // The phone at another address is not held by them.
    const mine = server.waitFor((m) => m.type === "event" && m.event === "remote_command_toggle_clear", { from: server.mark() });
    phone.socket.emit("command", { type: "toggle-clear" });
    await mine;
  } finally {
    for (const p of phones) p.socket.close();
  }
});

/** A POST with `head` (request line and headers) and a body of `body` then `tail`, sent at `rate` bytes a second. */
function paced(head, body, rate, tail) {
  return new Promise((resolve) => {
    const sock = net.connect({ port: server.port, host: "127.0.0.1", localAddress: PHONE_ADDRESS });
    let reply = "";
    let timer;
    sock.on("connect", () => {
      sock.write(head);
      let at = 0;
      const piece = Math.ceil(rate / 20);
      timer = setInterval(() => {
        sock.write(body.subarray(at, at + piece));
        at += piece;
        if (at >= body.length) {
          clearInterval(timer);
          sock.write(tail);
        }
      }, 50);
    });
    sock.on("data", (d) => (reply += d));
    sock.on("close", () => {
      clearInterval(timer);
      resolve(reply.split("\r\n")[0]);
    });
    sock.on("error", () => {});
  });
}

test("a paired upload that comes a little above the floor rate, in small pieces, is taken", async () => {
  const floorRate = (40 * 1024) / (10 * SCALE); // bytes a second
  const file = Buffer.alloc(Math.round(floorRate * 3), 7);
  const partHead = '--B\r\nContent-Disposition: form-data; name="file"; filename="paced.jpg"\r\n\r\n';
  const tail = "\r\n--B--\r\n";
  const head =
    "POST /upload-media HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n" +
    `x-kivo-token: ${phone.token}\r\nConnection: close\r\nContent-Length: ${partHead.length + file.length + tail.length}\r\n\r\n` +
    partHead;
  assert.match(await paced(head, file, floorRate * 1.4, tail), / 200 /);
});

test("one unpaired socket sending wrong PINs for 2 s writes a few log lines and counts the rest", async (t) => {
  const s = connect(server.port, { transports: ["websocket"], localAddress: address() });
  await next(s, "connect");
  const mark = server.mark();
  let sent = 0;
  const t0 = performance.now();
  try {
    while (performance.now() - t0 < 2000) {
      for (let i = 0; i < 100; i++, sent++) s.emit("verify-pin", { pin: "0000" });
      await sleep(5);
    }
    await sleep(300);
  } finally {
    s.close();
  }
  const elapsed = performance.now() - t0;
  const lines = server.since(mark, (m) => m.type === "log" && /PIN (REJECTED|attempts locked out)/.test(m.message));
  t.diagnostic(`${sent} wrong PINs, ${lines.length} log lines; the last: ${lines.at(-1)?.message}`);
  assert.ok(sent > 2000);
  assert.ok(lines.length <= 2 * gatedLines(elapsed), `${lines.length} log lines`);
  assert.ok(lines.some((l) => / \(\d+ more like it left out\)$/.test(l.message)));
});

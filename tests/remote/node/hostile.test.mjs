// Unpaired clients that try to exhaust the phone server, run at the usual
// limit of 1024 descriptors (prlimit): many sockets that answer every ping,
// uploads that trickle without a token, sockets that send binary attachments.
// After each wave a paired phone reconnects with its token and uploads a
// picture, and the server's descriptors, memory and CPU are read from /proc
// (the figures are printed; times are reported, not asserted).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import net from "node:net";
import { startServer, connect, next, sleep } from "./harness.mjs";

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

async function pairPhone() {
  const socket = connect(server.port, { transports: ["websocket"], localAddress: PHONE_ADDRESS });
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

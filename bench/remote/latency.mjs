// State-update delivery to many paired phones, run by hand:
//   KIVO_REMOTE_TESTSERVER=build/tests/kivo-remote-testserver node bench/remote/latency.mjs [sizes] [pushes]
// sizes: phone counts separated by commas (default 50,200); pushes per size (default 200).
// Each push is a distinct console publication; the delay is from sending it to
// its arrival at each phone. Two servers run side by side: the core's phone
// server and, as its peer, the stock Node socket.io server (bench/remote/peer.mjs),
// each in a process of its own that gets its pushes over stdin. Each has its own
// phones (stock socket.io clients, all in this process), and the pushes take
// turns, one to each server, so that both see the same machine at the same time.
// Prints p50/p95/max for both and the ratio of their p95 at each size.
import path from "node:path";
import { startServer, connect, next } from "../../tests/remote/node/harness.mjs";

const sizes = (process.argv[2] ?? "50,200").split(",").map(Number);
const pushes = Number(process.argv[3] ?? 200);
const peerScript = path.join(import.meta.dirname, "peer.mjs");

/** A server with `clients` paired phones, ready to be pushed to. */
async function rig(server, clients) {
  const { pin } = await server.invoke("remote_get_status");
  const phones = [];
  for (let i = 0; i < clients; ++i) {
    const socket = connect(server.port, { transports: ["websocket"] });
    await next(socket, "connect");
    const ok = next(socket, "state-update");
    socket.emit("verify-pin", { pin, deviceName: `Bench ${i}` });
    await ok;
    phones.push(socket);
  }
  const sent = new Map();
  const delays = [];
  let pending = 0;
  let release = null;
  for (const socket of phones) {
    socket.on("state-update", (s) => {
      const t0 = sent.get(s.liveItem);
      if (t0 === undefined) return;
      if (!s.liveItem.startsWith("warm-")) delays.push(performance.now() - t0);
      if (--pending === 0 && release) release();
    });
  }
  return {
    delays,
    /** One publication; resolves once every phone has it (or after 5 s). */
    async push(item, i) {
      pending = clients;
      const done = new Promise((r) => (release = r));
      sent.set(item, performance.now());
      server.send({
        op: "emit",
        event: "broadcast-state",
        payload: { liveItem: item, liveTab: "songs", liveSlide: i % 8, resolvedContent: { type: "songs", slide: i % 8 } },
      });
      await Promise.race([done, new Promise((r) => setTimeout(r, 5000))]);
    },
    close: () => phones.forEach((s) => s.close()),
  };
}

function summary(delays, want) {
  const d = [...delays].sort((a, b) => a - b);
  const at = (p) => d[Math.min(d.length - 1, Math.floor((p / 100) * d.length))];
  return { got: d.length, want, p50: at(50), p95: at(95), max: d.at(-1) };
}

const row = (name, r) =>
  `  ${name.padEnd(18)} deliveries ${r.got}/${r.want}  p50 ${r.p50.toFixed(2)} ms  p95 ${r.p95.toFixed(2)} ms  max ${r.max.toFixed(2)} ms`;

for (const clients of sizes) {
  // Quiet: the test server writes out no event and no log line, as the peer does not.
  const ours = await startServer({ args: ["--quiet"] });
  const peer = await startServer({ command: [process.execPath, peerScript] });
  const a = await rig(ours, clients);
  const b = await rig(peer, clients);
  // Unmeasured pushes first, so that both are warm.
  for (let i = 0; i < 20; ++i) {
    await a.push(`warm-${i}`, i);
    await b.push(`warm-${i}`, i);
  }
  for (let i = 0; i < pushes; ++i) {
    // Who goes first alternates too.
    const [x, y] = i % 2 ? [b, a] : [a, b];
    await x.push(`bench-${i}`, i);
    await y.push(`bench-${i}`, i);
  }
  a.close();
  b.close();
  await Promise.all([ours.stop(), peer.stop()]);
  const core = summary(a.delays, clients * pushes);
  const stock = summary(b.delays, clients * pushes);
  console.log(`${clients} phones, ${pushes} pushes`);
  console.log(row("phone server", core));
  console.log(row("stock socket.io", stock));
  console.log(`  p95 ratio (phone server / stock): ${(core.p95 / stock.p95).toFixed(2)}`);
}

// State-update delivery to many paired phones, run by hand:
//   KIVO_REMOTE_TESTSERVER=build/tests/kivo-remote-testserver node bench/remote/latency.mjs [sizes] [pushes] [runs]
// sizes: phone counts separated by commas (default 50,200); pushes per size (default 1000);
// runs: how many times the whole set is measured (default 3), each run with new servers.
// A push's phones share one wake-up of the server, so a p95 rests on the slowest
// twentieth of the pushes: at 200 pushes, two stock servers measured this way
// differ by a quarter from run to run on a busy machine, at 1000 by a few hundredths.
// Each push is a distinct console publication; the delay is from sending it to
// its arrival at each phone. Two servers run side by side: the core's phone
// server and, as its peer, the stock Node socket.io server (bench/remote/peer.mjs),
// each in a process of its own that gets its pushes over stdin and sends the
// same record. Each has its own phones (stock socket.io clients, all in this
// process), and the pushes take turns, one to each server, so that both see the
// same machine at the same time.
// Prints p50/p95/max for both and the ratio of their p95 at each size; the goal
// is a ratio of at most 1.0 ("met" or "not met"). A run where either server lost
// a delivery or is gone is reported as failed, and the bench then exits with 1.
import path from "node:path";
import { startServer, connect, next } from "../../tests/remote/node/harness.mjs";

const sizes = (process.argv[2] ?? "50,200").split(",").map(Number);
const pushes = Number(process.argv[3] ?? 1000);
const runs = Number(process.argv[4] ?? 3);
const peerScript = path.join(import.meta.dirname, "peer.mjs");
const goal = 1.0;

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
    /** One publication; resolves once every phone has it, after 5 s, or when the server is gone. */
    async push(item, i) {
      if (server.child.exitCode !== null || server.child.signalCode !== null) return;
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
  const at = (p) => (d.length ? d[Math.min(d.length - 1, Math.floor((p / 100) * d.length))] : NaN);
  return { got: d.length, want, p50: at(50), p95: at(95), max: d.length ? d.at(-1) : NaN };
}

const row = (name, r) =>
  `  ${name.padEnd(18)} deliveries ${r.got}/${r.want}  p50 ${r.p50.toFixed(2)} ms  p95 ${r.p95.toFixed(2)} ms  max ${r.max.toFixed(2)} ms`;

const alive = (server) => server.child.exitCode === null && server.child.signalCode === null;

let failed = false;
const pairs = [];
for (let run = 1; run <= runs; ++run) {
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
    // Both must still be running when the measuring ends.
    const gone = [!alive(ours) && "phone server", !alive(peer) && "stock socket.io"].filter(Boolean);
    a.close();
    b.close();
    await Promise.all([ours.stop(), peer.stop()]);
    const core = summary(a.delays, clients * pushes);
    const stock = summary(b.delays, clients * pushes);
    const ratio = core.p95 / stock.p95;
    const whole = gone.length === 0 && core.got === core.want && stock.got === stock.want;
    console.log(`${clients} phones, ${pushes} pushes${runs > 1 ? `, run ${run} of ${runs}` : ""}`);
    console.log(row("phone server", core));
    console.log(row("stock socket.io", stock));
    if (!whole) {
      failed = true;
      const why = gone.length ? `${gone.join(" and ")} gone` : "deliveries missing";
      console.log(`  p95 ratio (phone server / stock): ${ratio.toFixed(2)}  FAILED: ${why}`);
    } else {
      console.log(`  p95 ratio (phone server / stock): ${ratio.toFixed(2)}  ${ratio <= goal ? "met" : "not met"} (goal ≤ ${goal.toFixed(1)})`);
    }
    pairs.push({ clients, ratio, whole });
  }
}
if (runs > 1) {
  console.log("all pairs (p95 ratio, phone server / stock):");
  for (const clients of sizes) {
    const mine = pairs.filter((p) => p.clients === clients);
    const shown = mine.map((p) => (p.whole ? p.ratio.toFixed(2) : "failed")).join("  ");
    const met = mine.filter((p) => p.whole && p.ratio <= goal).length;
    console.log(`  ${String(clients).padStart(4)} phones: ${shown}   met in ${met} of ${mine.length}`);
  }
}
process.exitCode = failed ? 1 : 0;

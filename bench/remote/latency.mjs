// State-update delivery to many paired phones, run by hand:
//   KIVO_REMOTE_TESTSERVER=build/tests/kivo-remote-testserver node bench/remote/latency.mjs [clients] [pushes]
// Each push is a distinct console publication on the application bus; the
// delay is from sending it to its arrival at each phone. Prints p50/p95/max.
import { startServer, connect, next } from "../../tests/remote/node/harness.mjs";

const clients = Number(process.argv[2] ?? 50);
const pushes = Number(process.argv[3] ?? 200);

const server = await startServer();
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
    delays.push(performance.now() - t0);
    if (--pending === 0 && release) release();
  });
}

for (let i = 0; i < pushes; ++i) {
  const item = `bench-${i}`;
  pending = clients;
  const done = new Promise((r) => (release = r));
  sent.set(item, performance.now());
  server.send({
    op: "emit",
    event: "broadcast-state",
    payload: { liveItem: item, liveTab: "songs", liveSlide: i % 8, resolvedContent: { type: "songs", slide: i % 8 } },
  });
  await Promise.race([done, new Promise((r) => setTimeout(r, 5000))]);
}

delays.sort((a, b) => a - b);
const at = (p) => delays[Math.min(delays.length - 1, Math.floor((p / 100) * delays.length))];
console.log(`clients ${clients}, pushes ${pushes}, deliveries ${delays.length}/${clients * pushes}`);
console.log(`p50 ${at(50).toFixed(2)} ms, p95 ${at(95).toFixed(2)} ms, max ${delays.at(-1).toFixed(2)} ms`);
for (const s of phones) s.close();
await server.stop();

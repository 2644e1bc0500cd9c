// The stock Node socket.io server as the benchmark's peer: it speaks the same
// lines as kivo-remote-testserver on stdin and stdout, pairs any phone that
// sends verify-pin with its PIN, and sends each published state to the paired
// phones as "state-update", as the same record the phone server sends: the
// published keys over the phones' starting record, with the time. It lives in
// a process of its own, as the core does.
//   stdout: {"type":"ready","port":P}
//   stdin:  {"op":"emit","event":"broadcast-state","payload":S} · {"op":"quit"}
import { createServer } from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import readline from "node:readline";

const uiDir = process.env.KIVO_UI_DIR ?? path.resolve(import.meta.dirname, "../../ui");
const require = createRequire(path.join(uiDir, "package.json"));
const { Server } = require("socket.io");

const PIN = "4711";
// The record a phone gets before anything is published.
let record = { isProjecting: false, isBlackout: false, isClear: false, liveItem: "", liveTab: "bible" };
const http = createServer();
// The settings the phone server announces: 10 s heartbeat, 20 s timeout, 100 kB messages.
const io = new Server(http, { pingInterval: 10000, pingTimeout: 20000, maxHttpBufferSize: 100000, cors: { origin: false } });
io.on("connection", (socket) => {
  socket.on("verify-pin", (data) => {
    if (data?.pin !== PIN) return socket.emit("pin-rejected", { message: "Invalid pairing PIN" });
    socket.join("paired");
    socket.emit("pin-approved", { token: "peer", serverId: "peer" });
    socket.emit("state-update", { ...record, timestamp: 0 });
  });
});

http.listen(0, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ type: "ready", port: http.address().port }) + "\n");
});

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let m;
  try {
    m = JSON.parse(line);
  } catch {
    return;
  }
  if (m.op === "invoke" && m.cmd === "remote_get_status") {
    process.stdout.write(JSON.stringify({ type: "reply", id: m.id, ok: true, value: { pin: PIN } }) + "\n");
  } else if (m.op === "emit" && m.event === "broadcast-state") {
    record = { ...record, ...m.payload };
    io.to("paired").emit("state-update", { ...record, timestamp: Date.now() });
  } else if (m.op === "quit") {
    io.close();
    process.exit(0);
  }
});

// The phones of the real-window test of the phone server at the descriptor limit.
//   node door.mjs attack PORT   strangers that hold polling sessions with slow data requests and
//                               upgrades that never probe; prints {"type":"holding",…} once all
//                               are sent and keeps them until its input ends
//   node door.mjs phone PORT PIN  a new phone (the stock client on WebSocket, as the phone page
//                               connects) pairs with the PIN and asks the console for its songs;
//                               prints {"paired":…,"songs":…,"ms":…,"state":…} (the live state it
//                               was welcomed with) and exits 0 when it was served
import { connect, next } from "../remote/node/harness.mjs";
import { siege } from "../remote/node/siege.mjs";

const [mode, portText, pin] = process.argv.slice(2);
const port = Number(portText);
const print = (m) => process.stdout.write(JSON.stringify(m) + "\n");

if (mode === "attack") {
  // As a stranger on two addresses would: 50 sessions with 25 data requests and 10 upgrades each,
  // then 300 sessions that keep to one of each.
  const many = await siege(port, { sessions: 50, posts: 25, upgrades: 10, addresses: ["127.0.0.2", "127.0.0.3"] });
  const each = await siege(port, { sessions: 300, posts: 1, upgrades: 1, addresses: ["127.0.0.4", "127.0.0.5"] });
  print({
    type: "holding",
    requests: many.requests + each.requests,
    sessions: many.sessions + each.sessions,
    held: many.held() + each.held(),
    refused: many.refused() + each.refused(),
  });
  process.stdin.resume();
  process.stdin.on("end", () => {
    many.close();
    each.close();
    process.exit(0);
  });
} else if (mode === "phone") {
  const t0 = performance.now();
  const socket = connect(port, { transports: ["websocket"], localAddress: "127.0.0.9", timeout: 20000 });
  try {
    await next(socket, "connect", 20000);
    const approved = next(socket, "pin-approved", 20000);
    const welcome = next(socket, "state-update", 20000);
    socket.emit("verify-pin", { pin, deviceName: "Door phone" });
    await approved;
    const [state] = await welcome;
    const paired = performance.now() - t0;
    // The console page answers from its library.
    const songs = next(socket, "songs-list", 20000);
    socket.emit("get-songs");
    const [list] = await songs;
    print({ paired: true, ms: Math.round(paired), songs: Array.isArray(list) ? list.length : null, state });
    process.exit(0);
  } catch (e) {
    print({ paired: false, error: String(e.message ?? e), ms: Math.round(performance.now() - t0) });
    process.exit(1);
  }
} else {
  console.error("usage: node door.mjs attack PORT | phone PORT PIN");
  process.exit(2);
}

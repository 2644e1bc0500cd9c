// Strangers that try to hold the phone server's descriptors with polling
// sessions they never pair: each session sends data requests whose bodies come
// at a byte a second and WebSocket upgrades that never send their probe. Used by
// the hostile tests and by the real-window test of the program at its limit.
import net from "node:net";

/** A raw HTTP request's socket and its reply's status line so far. */
function rawRequest(port, localAddress, head, kind) {
  const sock = net.connect({ port, host: "127.0.0.1", localAddress });
  let reply = "";
  sock.on("data", (d) => (reply += d));
  sock.on("error", () => {});
  // Sent once connected; settled once connected or gone.
  const settled = new Promise((resolve) => {
    sock.once("connect", () => {
      sock.write(head);
      resolve();
    });
    sock.once("close", resolve);
  });
  return { sock, kind, settled, status: () => reply.split("\r\n")[0] };
}

/** A new polling session's id, or null when the server gave none. */
export function handshake(port, localAddress) {
  return new Promise((resolve) => {
    const sock = net.connect({ port, host: "127.0.0.1", localAddress });
    let data = "";
    sock.on("connect", () => sock.write("GET /socket.io/?EIO=4&transport=polling HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    sock.on("data", (d) => {
      data += d;
      const m = /"sid":"([^"]+)"/.exec(data);
      if (m) {
        resolve(m[1]);
        sock.destroy();
      }
    });
    sock.on("error", () => resolve(null));
    sock.on("close", () => resolve(null));
  });
}

/**
 * `sessions` polling sessions from `addresses` in turn, each with `posts` data requests of
 * 90,000 bytes sent at a byte a second and `upgrades` upgrades that never probe. Resolves once
 * every request has been sent (or its connection has gone); `close()` ends them all, `held()`
 * counts those still open and `refused()` those answered 400.
 */
export async function siege(port, { sessions, posts, upgrades, addresses }) {
  const requests = [];
  let made = 0;
  for (let i = 0; i < sessions; i++) {
    const localAddress = addresses[i % addresses.length];
    const sid = await handshake(port, localAddress);
    if (!sid) continue;
    made++;
    const path = `/socket.io/?EIO=4&transport=polling&sid=${sid}`;
    for (let k = 0; k < posts; k++) {
      requests.push(
        rawRequest(
          port,
          localAddress,
          `POST ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 90000\r\n\r\n4`,
          "post",
        ),
      );
    }
    for (let k = 0; k < upgrades; k++) {
      requests.push(
        rawRequest(
          port,
          localAddress,
          `GET ${path.replace("polling", "websocket")} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n` +
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
          "upgrade",
        ),
      );
    }
  }
  await Promise.all(requests.map((r) => r.settled));
  // A byte a second on every data request still open.
  const drip = setInterval(() => {
    for (const r of requests) if (r.kind === "post" && !r.sock.destroyed && r.sock.writable) r.sock.write("2");
  }, 1000);
  return {
    sessions: made,
    requests: requests.length,
    held: () => requests.filter((r) => !r.sock.destroyed).length,
    refused: () => requests.filter((r) => r.status().startsWith("HTTP/1.1 400")).length,
    close() {
      clearInterval(drip);
      for (const r of requests) r.sock.destroy();
    },
  };
}

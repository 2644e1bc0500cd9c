// The phone session against a loopback socket.io server that answers the way the remote server does.
import { createServer, type Server as HttpServer } from "node:http";
import type { AddressInfo } from "node:net";
import { Server, type Socket as ServerSocket } from "socket.io";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { PhoneSession, TOKEN_KEY, type PhoneTopic } from "./session";

let http: HttpServer;
let server: Server;
let url: string;
/** The token each connection presented, in order. */
let presented: (string | null)[];
let sessions: PhoneSession[];

beforeEach(async () => {
  localStorage.clear();
  presented = [];
  sessions = [];
  http = createServer();
  server = new Server(http);
  server.on("connection", (socket) => {
    const token = (socket.handshake.auth as { token?: unknown }).token;
    presented.push(typeof token === "string" ? token : null);
    if (token === "device-1") socket.emit("registration-confirm", { token });
    socket.on("verify-pin", (data: { pin?: string }) => {
      if (data?.pin === "1234") socket.emit("pin-approved", { token: "device-1" });
      else socket.emit("pin-rejected", { message: "Invalid pairing PIN" });
    });
  });
  await new Promise<void>((resolve) => http.listen(0, "127.0.0.1", resolve));
  url = `http://127.0.0.1:${(http.address() as AddressInfo).port}`;
});

afterEach(async () => {
  for (const s of sessions) s.stop();
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

function open(): { session: PhoneSession; heard: PhoneTopic[] } {
  const session = new PhoneSession({ url, deviceName: "test phone" });
  sessions.push(session);
  const heard: PhoneTopic[] = [];
  session.subscribe((topic) => heard.push(topic));
  session.start();
  return { session, heard };
}

function until(session: PhoneSession, topic: PhoneTopic, pred: () => boolean = () => true): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${topic} in time`)), 10000);
    const off = session.subscribe((t) => {
      if (t !== topic || !pred()) return;
      clearTimeout(timer);
      off();
      resolve();
    });
  });
}

const serverSockets = async (): Promise<ServerSocket[]> => [...(await server.fetchSockets())] as unknown as ServerSocket[];

describe("pairing and the token", () => {
  test("a PIN pairs; the dropped connection comes back with the token and is confirmed without the PIN screen", async () => {
    const { session, heard } = open();
    await until(session, "reachable", () => session.state.reachable);
    session.pair("1234");
    await until(session, "paired");
    expect(session.state.token).toBe("device-1");
    expect(localStorage.getItem(TOKEN_KEY)).toBe("device-1");
    expect(session.state.pairing.shown).toBe(false);

    // The transport drops (not a server-side goodbye): the client reconnects by itself.
    heard.length = 0;
    for (const s of await serverSockets()) s.conn.close();
    await until(session, "paired");
    expect(presented).toEqual([null, "device-1"]);
    expect(session.state.pairing.shown).toBe(false);
    expect(heard.filter((t) => t === "paired")).toHaveLength(1);
    expect(session.state.link.text).toBe("Connected to Kivo Desktop");
  });

  test("a refused token is forgotten and the PIN screen returns", async () => {
    localStorage.setItem(TOKEN_KEY, "stale");
    server.on("connection", (socket) => {
      if ((socket.handshake.auth as { token?: unknown }).token === "stale") socket.emit("error", { message: "Unauthenticated" });
    });
    const { session } = open();
    await until(session, "pairing", () => session.state.pairing.shown && session.state.token === null);
    expect(presented).toEqual(["stale"]);
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  });

  test("a PIN asked for before the server is reachable goes out once it is", async () => {
    const { session } = open();
    session.pair("1234");
    expect(session.state.server.text).toBe("Waiting for server connection...");
    await until(session, "paired");
    expect(session.state.token).toBe("device-1");
  });
});

describe("what the phone hears of the console", () => {
  test("one live state is announced once, and an unsubscribed view hears nothing more", async () => {
    const { session, heard } = open();
    await until(session, "reachable", () => session.state.reachable);
    const lives: string[] = [];
    const off = session.subscribe((topic, state) => {
      if (topic === "live") lives.push(state.live!.title);
    });
    const state = {
      isProjecting: true,
      resolvedContent: { type: "songs", song: { id: "s1", title: "Amazing Grace", lyrics: "Amazing grace\n\nHow sweet" } },
      liveSlide: 1,
    };
    for (const s of await serverSockets()) s.emit("state-update", state);
    await until(session, "live");
    expect(lives).toEqual(["Amazing Grace"]);
    expect(heard.filter((t) => t === "live" || t === "markers")).toEqual(["live", "markers"]);
    expect(session.state.markers).toMatchObject({ songId: "s1", songSlide: 1 });

    off();
    for (const s of await serverSockets()) s.emit("state-update", { ...state, liveSlide: 0 });
    await until(session, "live");
    expect(lives).toEqual(["Amazing Grace"]);
  });
});

// Pairing against the whole remote server of an application, on a scaled
// clock: the PIN rules, the lock-out per address and in total, the PIN drawn
// anew after many failures, device tokens, a restart, and what an unpaired
// socket gets (nothing but refusals).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, connect, joined, next, record, sleep } from "./harness.mjs";

const SCALE = 0.05; // the one-minute lock-out lasts 3 s, the heartbeat 500 ms
const WINDOW = 60000 * SCALE;
let server;
let hostByte = 10;

before(async () => {
  server = await startServer({ scale: SCALE });
});
after(async () => {
  await server?.stop();
});

// Every test speaks from loopback addresses of its own, so that their lock-outs stay apart.
function address() {
  hostByte += 1;
  return `127.0.${Math.floor(hostByte / 250)}.${(hostByte % 250) + 2}`;
}

async function phone(options = {}) {
  const socket = connect(server.port, { transports: ["websocket"], localAddress: address(), ...options });
  await next(socket, "connect");
  return socket;
}

async function pin() {
  return (await server.invoke("remote_get_status")).pin;
}

async function tryPin(socket, value) {
  const approved = next(socket, "pin-approved", 5000).then((a) => ({ approved: a[0] }));
  const rejected = next(socket, "pin-rejected", 5000).then((a) => ({ rejected: a[0].message }));
  socket.emit("verify-pin", { pin: value, deviceName: "Lobby phone" });
  return Promise.race([approved, rejected]);
}

async function paired(options = {}) {
  const socket = await phone(options);
  const r = await tryPin(socket, await pin());
  assert.ok(r.approved, JSON.stringify(r));
  return { socket, token: r.approved.token };
}

test("the PIN pairs, with white space around it; other texts do not", async () => {
  const current = await pin();
  assert.match(current, /^[1-9][0-9]{3}$/);
  const socket = await phone();
  try {
    assert.deepEqual(await tryPin(socket, "0" + current), { rejected: "Invalid pairing PIN" });
    assert.deepEqual(await tryPin(socket, current.slice(0, 3)), { rejected: "Invalid pairing PIN" });
    // A PIN sent as a number is no record: no answer at all.
    const got = record(socket);
    socket.emit("verify-pin", { pin: Number(current) });
    await sleep(300);
    assert.deepEqual(got, []);

    const mark = server.mark();
    const welcome = Promise.all([next(socket, "state-update"), next(socket, "available-bibles")]);
    const r = await tryPin(socket, ` ${current} \t`);
    assert.match(r.approved.token, /^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/);
    assert.match(r.approved.serverId, /^[0-9a-f-]{36}$/);
    const [[state], [bibles]] = await welcome;
    assert.equal(state.liveTab, "bible");
    assert.deepEqual(bibles, []);

    const status = await server.waitFor(
      (m) => m.type === "event" && m.event === "remote_status_changed" && m.payload.clients >= 1,
      { from: mark },
    );
    assert.equal(status.payload.pin, null); // the PIN never travels with the event
    assert.match(status.payload.deviceName, /Lobby phone/);
    const forConsole = await server.invoke("remote_get_status", {}, "main");
    assert.equal(forConsole.pin, current);
    assert.equal(forConsole.connected, true);
    const forOutput = await server.invoke("remote_get_status", {}, "projection-main");
    assert.equal(forOutput.pin, null);
  } finally {
    socket.close();
  }
});

test("five wrong PINs lock that address out for a minute, not other addresses", async () => {
  const here = address();
  const socket = await phone({ localAddress: here });
  const other = await phone();
  try {
    for (let i = 0; i < 5; i++) assert.deepEqual(await tryPin(socket, "0000"), { rejected: "Invalid pairing PIN" });
    const locked = { rejected: "Too many attempts. Wait a minute and try again." };
    assert.deepEqual(await tryPin(socket, await pin()), locked);
    // A new socket from the same address is locked out too.
    const again = await phone({ localAddress: here });
    assert.deepEqual(await tryPin(again, await pin()), locked);
    again.close();
    assert.ok((await tryPin(other, await pin())).approved);
    await sleep(WINDOW + 100);
    assert.ok((await tryPin(socket, await pin())).approved);
  } finally {
    socket.close();
    other.close();
  }
});

test("many wrong PINs from many addresses pause pairing, then draw a new PIN and alert the console", async () => {
  await sleep(WINDOW + 100);
  const first = await pin();
  const mark = server.mark();
  let wrong = 0;
  let pausedSeen = false;
  const sockets = [];
  try {
    // Four failures per address keep every address below its own lock-out.
    while (!server.since(mark, (m) => m.event === "remote_pairing_alert").length) {
      const socket = await phone();
      sockets.push(socket);
      for (let i = 0; i < 4; i++) {
        const r = await tryPin(socket, first === "1000" ? "1001" : "1000");
        if (r.rejected === "Invalid pairing PIN") wrong++;
        else {
          pausedSeen = true;
          // Paused for everyone: even the right PIN is refused now.
          const probe = await phone();
          sockets.push(probe);
          assert.deepEqual(await tryPin(probe, first), {
            rejected: "Too many attempts. Wait a minute and try again.",
          });
          await sleep(WINDOW + 50);
        }
      }
      assert.ok(wrong <= 120, "the PIN was never drawn anew");
    }
    assert.ok(pausedSeen);
    const alert = server.since(mark, (m) => m.event === "remote_pairing_alert")[0];
    assert.equal(alert.target, "main");
    assert.match(alert.payload.message, /new PIN/);
    const second = await pin();
    assert.notEqual(second, first);
    await sleep(WINDOW + 50);
    const fresh = await phone();
    sockets.push(fresh);
    assert.deepEqual(await tryPin(fresh, first), { rejected: "Invalid pairing PIN" });
    assert.ok((await tryPin(fresh, second)).approved);
    // The PIN is in no log line.
    for (const line of server.since(0, (m) => m.type === "log")) {
      assert.doesNotMatch(line.message, new RegExp(`(^|[^0-9])(${first}|${second})([^0-9]|$)`));
    }
  } finally {
    for (const s of sockets) s.close();
  }
});

test("a device token pairs at connect and gets a fresh one; both stay valid", async () => {
  await sleep(WINDOW + 50);
  const { socket, token } = await paired();
  socket.close();
  const again = connect(server.port, { transports: ["polling"], auth: { token } });
  try {
    const welcome = Promise.all([
      next(again, "registration-confirm"),
      next(again, "state-update"),
      next(again, "available-bibles"),
    ]);
    const [[confirm]] = await welcome;
    assert.match(confirm.token, /^[0-9a-f]{32}$/);
    assert.notEqual(confirm.token, token);
    for (const t of [token, confirm.token]) {
      const s = connect(server.port, { transports: ["websocket"], auth: { token: t } });
      await next(s, "registration-confirm");
      s.close();
    }
    // register with a held token: pin-approved and registration-confirm carry one new token.
    const r = await phone();
    const approved = next(r, "pin-approved");
    const confirmed = next(r, "registration-confirm");
    r.emit("register", { token, deviceName: "Choir tablet" });
    const [[a], [c]] = await Promise.all([approved, confirmed]);
    assert.deepEqual(Object.keys(a), ["token"]);
    assert.equal(a.token, c.token);
    const status = await server.invoke("remote_get_status");
    assert.match(status.deviceName, /Choir tablet/);
    r.close();
    // register without anything counts as a wrong PIN.
    const bare = await phone();
    const rejected = next(bare, "pin-rejected");
    bare.emit("register", {});
    assert.equal((await rejected)[0].message, "Invalid pairing PIN");
    bare.close();
  } finally {
    again.close();
  }
});

test("an unpaired socket gets only refusals; a paired one reaches the console", async () => {
  const stranger = connect(server.port, { transports: ["websocket"], auth: { token: "0".repeat(32) } });
  const got = record(stranger);
  await next(stranger, "connect");
  const { socket } = await paired();
  try {
    const mark = server.mark();
    const requests = [
      ["get-songs"],
      ["get-notes"],
      ["get-slides"],
      ["get-presentation-slides", { id: "p1" }],
      ["search-bible", { query: "love", version: "KJV" }],
      ["get-verses", { version: "KJV", book: "John", chapter: 3 }],
      ["command", { type: "next", payload: null }],
    ];
    for (const [event, data] of requests) stranger.emit(event, data);
    while (got.length < requests.length) await sleep(20);
    await sleep(200);
    assert.deepEqual(
      got.map((g) => [g.event, g.args[0]]),
      requests.map(() => ["error", { message: "Unauthenticated" }]),
    );
    assert.deepEqual(server.since(mark, (m) => m.type === "event" && m.event.startsWith("remote_get")), []);
    assert.ok(server.since(mark, (m) => m.type === "log" && /get-verses BLOCKED/.test(m.message)).length);

    // The same from the paired socket become application events with its socket id.
    for (const [event, data] of requests) socket.emit(event, data);
    const byName = async (name) => (await server.waitFor((m) => m.type === "event" && m.event === name, { from: mark })).payload;
    assert.deepEqual(await byName("remote_get_songs"), { socketId: socket.id });
    assert.deepEqual(await byName("remote_get_presentation_slides"), { id: "p1", socketId: socket.id });
    assert.deepEqual(await byName("remote_search_bible"), { query: "love", version: "KJV", socketId: socket.id });
    assert.deepEqual(await byName("remote_get_verses"), { version: "KJV", book: "John", chapter: 3, socketId: socket.id });
    assert.equal(await byName("remote_command_next"), null);
    // A type spelt with ':' or '-' names the same command; the console hears the fields its row declares.
    socket.emit("command", { type: "toggle:blackout", payload: { enabled: true, on: true } });
    assert.deepEqual(await byName("remote_command_toggle_blackout"), { enabled: true });
    assert.deepEqual(
      (await server.waitFor((m) => m.event === "remote-command" && m.payload.type === "toggle:blackout", { from: mark })).payload,
      { type: "toggle:blackout", payload: { enabled: true } },
    );
    // A record that does not fit its row is refused and the phone is told why; a command no page
    // knows is taken without an answer and goes no further.
    const told = record(socket);
    socket.emit("get-verses", { version: "KJV", book: "John", chapter: -1 });
    socket.emit("command", { type: "toggle-blackout:now", payload: { on: true } });
    socket.emit("command", { type: 5 });
    while (told.length < 2) await sleep(20);
    assert.deepEqual(told.map((g) => g.event), ["error", "error"]);
    assert.match(told[0].args[0].message, /`chapter` for command `get-verses`: invalid value: integer `-1`/);
    assert.match(told[1].args[0].message, /A command is \{type, payload\}/);
    const unheard = (m) => m.type === "event" && (/blackout_now/.test(m.event) || m.payload?.type === "toggle-blackout:now" || m.payload?.chapter === -1);
    assert.deepEqual(server.since(mark, unheard), []);
    assert.ok(!got.some((g) => g.event === "state-update" || g.event === "available-bibles"));
  } finally {
    stranger.close();
    socket.close();
  }
});

test("payload records also come as arrays of all their fields, in the record's order", async () => {
  const socket = await phone();
  try {
    // verify-pin [pin, deviceName]: a number, or a missing field, is no record and gets no answer.
    const current = await pin();
    const got = record(socket);
    const approved = next(socket, "pin-approved");
    socket.emit("verify-pin", [Number(current), null]);
    socket.emit("verify-pin", [current]);
    socket.emit("verify-pin", [current, null, "extra"]);
    socket.emit("verify-pin", [current, null]);
    await approved;
    assert.equal(got[0].event, "pin-approved");
    assert.match((await server.invoke("remote_get_status")).deviceName, /Mobile Web Remote/);

    const mark = server.mark();
    const id = socket.id;
    // [event, payload, application event (null: dropped), its payload]
    const cases = [
      ["search-bible", ["grace"], null],
      ["search-bible", ["grace", "KJV", "NIV"], null],
      ["search-bible", [["grace"], "KJV"], null],
      ["get-verses", ["KJV", "John", "3"], null],
      ["get-verses", ["KJV", "John", 3.5], null],
      ["get-verses", ["KJV", "John", 4294967296], null],
      ["command", ["next"], null],
      ["command", [null, null], null],
      ["get-presentation-slides", [], null],
      ["search-bible", ["grace", "KJV"], "remote_search_bible", { query: "grace", version: "KJV", socketId: id }],
      ["get-verses", ["KJV", "1 Samuel", 4294967295], "remote_get_verses",
        { version: "KJV", book: "1 Samuel", chapter: 4294967295, socketId: id }],
      ["get-presentation-slides", ["p1"], "remote_get_presentation_slides", { id: "p1", socketId: id }],
      ["command", ["toggle-clear", null], "remote_command_toggle_clear", null],
      ["command", ["toggle-blackout", { enabled: true }], "remote_command_toggle_blackout", { enabled: true }],
      ["command", { type: "toggle-voice-mode", payload: null }, "remote_command_toggle_voice_mode", null],
    ];
    for (const [event, data] of cases) socket.emit(event, data);
    // One socket's events are handled in order: once this one is through, so are the others.
    socket.emit("get-songs");
    await server.waitFor((m) => m.type === "event" && m.event === "remote_get_songs", { from: mark });
    const heard = server
      .since(mark, (m) => m.type === "event" && /^remote_(search_bible|get_verses|get_presentation|command_)/.test(m.event))
      .map((m) => [m.event, m.payload]);
    assert.deepEqual(heard, cases.filter((c) => c[2]).map((c) => [c[2], c[3]]));
  } finally {
    socket.close();
  }
});

test("200 phones, arriving as a crowd does: an upload's state reaches every paired one and no other", async () => {
  // A server of its own at the designed heartbeat and times: scaled down to a second, a phone whose
  // loop is starved on a busy machine misses them and is dropped, which is not what this checks.
  const crowd = await startServer();
  const sockets = [];
  const tokens = [];
  try {
    const current = (await crowd.invoke("remote_get_status")).pin;
    // Phones come in twenty at a time, not in one burst: each group joins, and those that pair
    // send the PIN, before the next comes. A fifth of them poll; every fourth stays unpaired.
    for (let first = 0; first < 200; first += 20) {
      const group = [];
      for (let i = first; i < first + 20; i++) {
        group.push(connect(crowd.port, { transports: i % 5 === 0 ? ["polling"] : ["websocket"], localAddress: address(), timeout: 60000 }));
      }
      sockets.push(...group);
      await Promise.all(group.map((s) => joined(s, 90000)));
      tokens.push(
        ...(await Promise.all(
          group
            .filter((_, k) => (first + k) % 4 !== 0)
            .map(async (s) => {
              const approved = next(s, "pin-approved", 60000);
              const welcomed = next(s, "available-bibles", 60000);
              s.emit("verify-pin", { pin: current });
              const [[a]] = await Promise.all([approved, welcomed]);
              return a.token;
            }),
        )),
      );
    }
    const pairedOnes = sockets.filter((_, i) => i % 4 !== 0);
    const others = sockets.filter((_, i) => i % 4 === 0);
    assert.ok(sockets.every((s) => s.connected), "a phone left before the upload");
    const status = await crowd.invoke("remote_get_status");
    assert.equal(status.clients, pairedOnes.length);
    const heardOthers = others.map((s) => record(s));
    const heard = Promise.all(pairedOnes.map((s) => next(s, "state-update", 60000)));

    const form = new FormData();
    form.append("type", "image");
    form.append("file", new Blob([Buffer.from("picture")]), "slide.png");
    const res = await fetch(`http://127.0.0.1:${crowd.port}/upload-media`, {
      method: "POST",
      body: form,
      headers: { "x-kivo-token": tokens[0] },
    });
    assert.equal(res.status, 200);
    const { url } = await res.json();
    for (const [state] of await heard) {
      assert.equal(state.liveItem, "remote-draft");
      assert.equal(state.resolvedContent.mediaUrl, url);
    }
    await sleep(300);
    for (const got of heardOthers) assert.deepEqual(got, []);
    // A phone that pairs afterwards finds the upload in its first state.
    const late = connect(crowd.port, { transports: ["websocket"], localAddress: address() });
    sockets.push(late);
    await joined(late, 60000);
    const first = next(late, "state-update", 60000);
    late.emit("verify-pin", { pin: current });
    assert.equal((await first)[0].resolvedContent.mediaUrl, url);
  } finally {
    for (const s of sockets) s.close();
    await crowd.stop();
  }
});

test("a disconnect is told to the console", async () => {
  // The console is told of the pairing first: a pairing and a disconnect inside one of the status
  // feed's intervals leave the status as it was, and nothing goes out.
  const before = server.mark();
  const { socket } = await paired();
  await server.waitFor((m) => m.event === "remote_status_changed" && /Lobby phone/.test(m.payload?.deviceName ?? ""), { from: before });
  const id = socket.id;
  const mark = server.mark();
  socket.close();
  await server.waitFor((m) => m.type === "log" && m.message.startsWith(`[RemoteServer] Mobile disconnected: ${id}, total clients: `), { from: mark });
  await server.waitFor((m) => m.event === "remote_status_changed", { from: mark });
});

test("a restart disconnects every phone and forgets PIN and tokens", async () => {
  await sleep(WINDOW + 50);
  const oldPin = await pin();
  const { socket, token } = await paired();
  const polling = connect(server.port, { transports: ["polling"] });
  await next(polling, "connect");
  const mark = server.mark();
  const gone = next(socket, "disconnect");
  const gonePolling = next(polling, "disconnect");
  const reply = await server.invoke("remote_restart");
  assert.ok(reply.port >= 8000 && reply.port <= 9010, JSON.stringify(reply));
  assert.equal((await gone)[0], "io server disconnect");
  assert.match((await gonePolling)[0], /io server disconnect|transport/);
  const port = (await server.waitFor((m) => m.event === "remote_port_changed", { from: mark })).payload;
  const info = await server.invoke("remote_get_info");
  assert.deepEqual(info, { port });

  const back = connect(port, { transports: ["websocket"], auth: { token }, localAddress: address() });
  try {
    const got = record(back);
    await next(back, "connect");
    back.emit("get-songs");
    await next(back, "error");
    assert.deepEqual(got.map((g) => g.event), ["error"]);
    const newPin = await pin();
    if (newPin !== oldPin) assert.deepEqual(await tryPin(back, oldPin), { rejected: "Invalid pairing PIN" });
    const ok = await tryPin(back, newPin);
    assert.ok(ok.approved);
    assert.notEqual(ok.approved.serverId, (await server.invoke("remote_get_status")).serverId);
  } finally {
    back.close();
    socket.close();
    polling.close();
  }
  server.port = port;
});

// The console's side of the phone traffic, played on the application bus of
// the real core: answers routed by socket id, the live-state record (its merge,
// address rewriting, repeat window and size), and phone commands reaching the
// console's events.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, connect, next, record, sleep } from "./harness.mjs";

let server;
before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
});

const PNG_A = Buffer.from("first picture bytes").toString("base64");
const PNG_B = Buffer.from("second picture bytes").toString("base64");
const dataUrl = (b64) => `data:image/png;base64,${b64}`;
const LIVE_IMAGE = /^http:\/\/[0-9.]+:\d+\/live-slide-image\?h=[0-9a-f]{16}$/;

async function paired(transports = ["websocket"]) {
  const socket = connect(server.port, { transports });
  await next(socket, "connect");
  const { pin } = await server.invoke("remote_get_status");
  const approved = next(socket, "pin-approved");
  const state = next(socket, "state-update");
  socket.emit("verify-pin", { pin, deviceName: "Test phone" });
  const [{ token }] = await approved;
  const [first] = await state;
  return { socket, token, first };
}

function publish(state) {
  server.send({ op: "emit", event: "broadcast-state", payload: state });
}

// The next state-update, or null when none comes within `ms`.
async function maybeState(socket, ms = 600) {
  try {
    return (await next(socket, "state-update", ms))[0];
  } catch {
    return null;
  }
}

function imageUrl(url, token) {
  const u = new URL(url);
  u.hostname = "127.0.0.1";
  u.searchParams.set("token", token);
  return u.toString();
}

test("answers go to the asking phone only, for each request kind", async () => {
  const a = await paired();
  const b = await paired();
  const seenByB = record(b.socket);
  try {
    const cases = [
      ["get-songs", undefined, "remote_get_songs", "remote_get_songs_results", "songs", "songs-list"],
      ["get-notes", undefined, "remote_get_notes", "remote_get_notes_results", "notes", "notes-list"],
      ["get-slides", undefined, "remote_get_slides", "remote_get_slides_results", "presentations", "slides-list"],
      ["search-bible", { query: "grace", version: "KJV" }, "remote_search_bible", "remote_search_bible_results", "results", "search-bible-results"],
      ["get-verses", { version: "KJV", book: "John", chapter: 3 }, "remote_get_verses", "remote_get_verses_results", "verses", "verses-list"],
    ];
    for (const [ask, payload, request, answer, key, reply] of cases) {
      const asked = server.waitFor((m) => m.type === "event" && m.event === request);
      a.socket.emit(ask, payload);
      const got = await asked;
      assert.equal(got.payload.socketId, a.socket.id, ask);
      if (payload) for (const [k, v] of Object.entries(payload)) assert.equal(got.payload[k], v);
      const list = [{ id: `${key}-1`, title: "One" }, { id: `${key}-2`, thumbnail: "data:image/png;base64,AAAA" }];
      const heard = next(a.socket, reply);
      server.send({ op: "emit", event: answer, payload: { [key]: list, socketId: got.payload.socketId } });
      const [body] = await heard;
      // Inlined data never reaches a phone.
      assert.deepEqual(body, [list[0], { id: `${key}-2`, thumbnail: null }], ask);
    }
    // Unreadable answers and answers for a socket that is not there are dropped.
    server.send({ op: "emit", event: "remote_get_songs_results", payload: { songs: [] } });
    server.send({ op: "emit", event: "remote_get_songs_results", payload: "not json" });
    server.send({ op: "emit", event: "remote_get_songs_results", payload: { songs: [], socketId: "gone" } });
    await sleep(300);
    assert.deepEqual(seenByB.filter((e) => e.event.endsWith("-list") || e.event.endsWith("-results")), []);
  } finally {
    a.socket.close();
    b.socket.close();
  }
});

test("presentation slide pictures are served by route, and the answer carries no data URL", async () => {
  const a = await paired();
  try {
    const asked = server.waitFor((m) => m.type === "event" && m.event === "remote_get_presentation_slides");
    a.socket.emit("get-presentation-slides", { id: "deck 1" });
    const got = await asked;
    const heard = next(a.socket, "presentation-slides-list");
    server.send({
      op: "emit",
      event: "remote_get_presentation_slides_results",
      payload: {
        id: "deck 1",
        socketId: got.payload.socketId,
        slides: [
          { index: 0, slideIndex: 0, html: dataUrl(PNG_A) },
          { index: 1, slideIndex: 5, html: "data:image/png;base64,!!!" },
          { index: 2, html: "<p>text slide</p>" },
        ],
      },
    });
    const [body] = await heard;
    assert.equal(body.id, "deck 1");
    assert.match(body.slides[0].html, /\/presentation-slide-image\?id=deck%201&index=0&h=[0-9a-f]{16}$/);
    assert.equal(body.slides[1].html, null);
    assert.equal(body.slides[2].html, "<p>text slide</p>");
    const res = await fetch(imageUrl(body.slides[0].html, a.token));
    assert.equal(res.status, 200);
    assert.equal(Buffer.from(await res.arrayBuffer()).toString(), "first picture bytes");
  } finally {
    a.socket.close();
  }
});

test("the live record: first state, merge of the eleven keys, media status, repeat window", async () => {
  const a = await paired();
  try {
    assert.deepEqual(a.first, {
      timestamp: 0, isProjecting: false, isBlackout: false, isClear: false, liveItem: "", liveTab: "bible",
    });
    const base = {
      isProjecting: true, liveItem: "song-1", liveTab: "songs", liveSlide: 2,
      resolvedContent: { type: "songs", song: { id: "song-1", title: "Hymn" }, slide: 2 },
      theme: { background: "red" }, liveOverrides: { x: 1 }, isPlaying: true, position: 3, duration: 10,
    };
    publish(base);
    const s1 = await maybeState(a.socket, 5000);
    assert.ok(s1.timestamp > 0);
    assert.equal(s1.liveSlide, 2);
    assert.equal(s1.isPlaying, true);
    assert.equal(s1.theme, undefined);
    assert.equal(s1.liveOverrides, undefined);
    assert.equal(s1.position, undefined);
    // The same state again, or one that differs only outside the eleven keys: no push.
    publish(base);
    publish({ ...base, theme: { background: "blue" } });
    assert.equal(await maybeState(a.socket), null);
    // Without liveSlide the cached one stays; resolvedContent null clears; the play state follows.
    publish({ liveItem: "song-2", resolvedContent: null, isPlaying: false });
    const s2 = await maybeState(a.socket, 5000);
    assert.equal(s2.liveSlide, 2);
    assert.equal(s2.liveItem, "song-2");
    assert.equal(s2.resolvedContent, null);
    assert.equal(s2.isPlaying, false);
    // The state the phones have is not sent again however late it comes, nor a game's ticks,
    // which change nothing the phones are sent.
    await sleep(2100);
    publish({ liveItem: "song-2" });
    publish({ liveItem: "song-2", liveGameData: { votes: [1] } });
    publish({ liveItem: "song-2", liveGameData: { votes: [2] } });
    assert.equal(await maybeState(a.socket), null);
  } finally {
    a.socket.close();
  }
});

test("media files and inlined pictures become server addresses; a phone pairing later gets them too", async () => {
  const a = await paired();
  try {
    const file = "/home/op/Documents/Kivo/Library/Media/Videos/intro clip.mp4";
    const cases = [
      [`asset://localhost/${encodeURIComponent(file)}`, file],
      [`http://127.0.0.1:4444/__kivo/file/${encodeURIComponent(file)}`, file],
      ["https://example.org/stream.mp4", null],
    ];
    for (const [mediaUrl, path] of cases) {
      publish({
        liveTab: "media", liveItem: `m-${mediaUrl.length}`,
        resolvedContent: { type: "media", mediaUrl, mediaItem: { name: "clip", thumbnail: "data:text/plain,hi" } },
      });
      const s = await maybeState(a.socket, 5000);
      if (path) {
        const u = new URL(s.resolvedContent.mediaUrl);
        assert.equal(u.pathname, "/local-media");
        assert.equal(u.searchParams.get("path"), path);
        assert.ok(s.resolvedContent.mediaUrl.includes("path=%2Fhome%2Fop%2FDocuments"), s.resolvedContent.mediaUrl);
      } else {
        assert.equal(s.resolvedContent.mediaUrl, mediaUrl);
      }
      assert.equal(s.resolvedContent.mediaItem.thumbnail, null);
    }

    publish({
      liveTab: "powerpoint", liveItem: "ppt:deck:0",
      resolvedContent: { type: "powerpoint", slideHtml: dataUrl(PNG_A), image: dataUrl(PNG_B), html: "data:image/png;base64,%%%" },
    });
    const s = await maybeState(a.socket, 5000);
    assert.match(s.resolvedContent.slideHtml, LIVE_IMAGE);
    assert.match(s.resolvedContent.image, LIVE_IMAGE);
    assert.equal(s.resolvedContent.html, null);
    assert.ok(!JSON.stringify(s).includes("data:"));
    const pic = async (url) => Buffer.from(await (await fetch(imageUrl(url, a.token))).arrayBuffer()).toString();
    assert.equal(await pic(s.resolvedContent.slideHtml), "first picture bytes");
    const current = new URL(imageUrl(s.resolvedContent.image, a.token));
    current.searchParams.delete("h");
    assert.equal(await pic(current.toString()), "second picture bytes");

    // A phone pairing now gets the record as the others got it.
    const b = await paired();
    b.socket.close();
    assert.deepEqual(b.first, s);
  } finally {
    a.socket.close();
  }
});

test("50 paired phones each get every pushed state once, in order", async () => {
  // Phones connect as the phone page does (polling, then the upgrade), by websocket or by polling only.
  const kinds = [["polling", "websocket"], ["websocket"], ["polling"]];
  const phones = [];
  try {
    for (let i = 0; i < 50; i++) phones.push(await paired(kinds[i % kinds.length]));
    const lists = phones.map(({ socket }) => {
      const items = [];
      const done = new Promise((resolve) =>
        socket.on("state-update", (s) => {
          items.push(s.liveItem);
          if (s.liveItem === "fifty-end") resolve();
        }),
      );
      return { items, done };
    });
    const expected = ["fifty-0", "fifty-1", "fifty-2", "fifty-end"];
    for (const item of expected) {
      const state = { liveItem: item, liveTab: "songs", resolvedContent: { type: "songs", slide: 1 } };
      publish(state);
      if (item === "fifty-2") publish(state); // a repeat within the window goes to nobody
    }
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => {
        const short = lists.filter((l) => !l.items.includes("fifty-end")).length;
        reject(new Error(`${short} of 50 phones never got the last state`));
      }, 20000);
    });
    await Promise.race([Promise.all(lists.map((l) => l.done)), late]).finally(() => clearTimeout(timer));
    lists.forEach((l, i) => assert.deepEqual(l.items, expected, `phone ${i} (${kinds[i % kinds.length]})`));
  } finally {
    for (const { socket } of phones) socket.close();
  }
});

test("a song slide's push stays small with the whole library in the console's state", async () => {
  const a = await paired();
  try {
    const songs = Array.from({ length: 3000 }, (_, i) => ({
      id: `s${i}`, title: `Song ${i}`, lyrics: "Amazing grace how sweet the sound\n".repeat(20),
    }));
    const song = songs[7];
    const heard = next(a.socket, "state-update");
    server.send({
      op: "invoke", id: "sync", cmd: "sync_projection_data", window: "main",
      args: { data: { data: { type: "SYNC", payload: {
        songs, liveTab: "songs", liveItem: song.id, liveSlide: 1, isProjecting: true,
        resolvedContent: { type: "songs", song, slide: 1 },
      } } } },
    });
    const [s] = await heard;
    assert.equal(s.liveItem, song.id);
    const size = Buffer.byteLength(JSON.stringify(s));
    assert.ok(size < 8 * 1024, `state-update of ${size} bytes`);
  } finally {
    a.socket.close();
  }
});

test("each phone command reaches the console's event; a localPath outside the upload folder is refused", async () => {
  const a = await paired();
  try {
    const commands = [
      ["next", undefined, "remote_command_next", null],
      ["toggle-blackout", { enabled: false }, "remote_command_toggle_blackout", { enabled: false }],
      ["project:song", { title: "Hymn" }, "remote_command_project_song", { title: "Hymn" }],
      ["project_media", { url: "https://example.org/a.png" }, "remote_command_project_media", { url: "https://example.org/a.png" }],
    ];
    for (const [type, payload, event, expected] of commands) {
      const got = server.waitFor((m) => m.type === "event" && m.event === event);
      a.socket.emit("command", payload === undefined ? { type } : { type, payload });
      assert.deepEqual((await got).payload, expected, type);
    }

    // A real upload puts its file in the cache; its path is accepted.
    const form = new FormData();
    form.append("file", new Blob([Buffer.from("png bytes")], { type: "image/png" }), "photo.png");
    const uploaded = server.waitFor((m) => m.type === "event" && m.event === "remote_upload_project_media");
    const upload = maybeState(a.socket, 5000);
    const res = await fetch(`http://127.0.0.1:${server.port}/upload-media`, {
      method: "POST", headers: { "x-kivo-token": a.token }, body: form,
    });
    assert.equal(res.status, 200);
    const { localPath, url } = (await uploaded).payload;
    // The upload's own state goes out once. The console's publication that follows carries its own
    // record of the file (by its local address or the network one, with the phone's flag and its
    // own time): that leaves the phones' record as the upload made it and goes to nobody; a
    // change after it goes out, with the upload's record of the file.
    const pushed = await upload;
    assert.equal(pushed.resolvedContent.mediaUrl, url);
    const consoleState = (mediaUrl, more = {}) => ({
      liveTab: "media", liveItem: "remote-draft", isProjecting: true, isPlaying: true, ...more,
      resolvedContent: {
        type: "media", mediaUrl, networkUrl: url,
        mediaItem: { id: "remote-media", isMobileProjected: true, name: "photo.png", type: "image", url: mediaUrl, networkUrl: url, category: "worship", timestamp: Date.now() },
      },
    });
    publish(consoleState(`http://127.0.0.1:4444/__kivo/file/${encodeURIComponent(localPath)}`));
    publish(consoleState(url));
    assert.equal(await maybeState(a.socket), null);
    const blackout = await (publish(consoleState(url, { isBlackout: true })), maybeState(a.socket, 5000));
    assert.equal(blackout.isBlackout, true);
    assert.deepEqual(blackout.resolvedContent, pushed.resolvedContent);
    const accepted = server.waitFor((m) => m.type === "event" && m.event === "remote_command_project_media");
    a.socket.emit("command", { type: "project_media", payload: { url, localPath } });
    assert.equal((await accepted).payload.localPath, localPath);

    const cacheDir = localPath.slice(0, localPath.lastIndexOf("/"));
    for (const bad of ["/etc/passwd", `${cacheDir}/../../../../../../etc/passwd`, `${cacheDir}/missing.png`, 42]) {
      const from = server.mark();
      const refused = next(a.socket, "error");
      a.socket.emit("command", { type: "project_media", payload: { url, localPath: bad } });
      // A path that is no text does not fit the command's row; a text outside the upload folder is no phone's file.
      assert.match((await refused)[0].message, typeof bad === "string" ? /sent from a phone/ : /`localPath` for command `project_media`: invalid type/);
      await sleep(100);
      assert.deepEqual(server.since(from, (m) => m.type === "event" && m.event.includes("project_media")), [], String(bad));
    }
  } finally {
    a.socket.close();
  }
});

test("the Bible list and the operator's replies reach paired phones only", async () => {
  const a = await paired();
  const stranger = connect(server.port, { transports: ["websocket"] });
  await next(stranger, "connect");
  const seen = record(stranger);
  try {
    const bibles = [{ id: "KJV", name: "King James" }];
    const heard = next(a.socket, "available-bibles");
    server.send({ op: "emit", event: "remote_set_available_bibles", payload: JSON.stringify(bibles) });
    assert.deepEqual((await heard)[0], bibles);
    const reply = { id: "m1", text: "Thanks", sender: "Operator", timestamp: 5 };
    const replied = next(a.socket, "message-reply");
    server.send({ op: "emit", event: "remote_message_reply", payload: reply });
    assert.deepEqual((await replied)[0], reply);
    const later = await paired();
    later.socket.close();
    await sleep(200);
    assert.deepEqual(seen, []);
  } finally {
    a.socket.close();
    stranger.close();
  }
});

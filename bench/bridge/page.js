// Runs in a page of either host (the text of one async function, called with the options). Times
// bytes through the command bridge both ways, and the same message texts over a WebSocket to the
// bench's echo server on loopback:
//   binary up    slide_save_file {payload: {filename, buffer}}: the bytes as the pages send them
//                (the wire object {"$bytes": base64}, encoded here), stored in the library's slides;
//   binary down  file_read_buffer {filePath} of that file, decoded here into bytes;
//   JSON up      bookmarks_save_backup {bookmarks}: a list of records of that size;
//   JSON down    bookmarks_load_backup, the list back as values.
// The echo rows send the same texts (a call's message up, a reply of the same length down) and
// parse what comes back as the bridge's script does. Each figure is the median of `rounds` runs.
// Answers {rows: [{what, bytes, up, down, echoUp, echoDown}] (seconds), failures: [text]}.
async (opts) => {
  const host = window.__kivoHost;
  const now = () => performance.now();
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const CHUNK = 0x8000;
  const toBase64 = (bytes) => {
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let binary = "";
    for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    return btoa(binary);
  };
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const out = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
    return out;
  };
  const bytesOf = (n) => {
    const out = new Uint8Array(n);
    for (let i = 0; i < n; i += 65536) crypto.getRandomValues(out.subarray(i, Math.min(n, i + 65536)));
    return out;
  };
  const recordsOf = (n) => {
    const list = [];
    let size = 2;
    for (let i = 0; size < n; i++) {
      const r = { id: `bm_${i}`, reference: `John ${i % 21}:${i % 50}`, text: "For God so loved the world ".repeat(3), order: i, timestamp: 1700000000000 + i };
      size += JSON.stringify(r).length + 1;
      list.push(r);
    }
    return list;
  };

  // The echo server: a message that starts {"down":N answers N characters of reply text; any
  // other message answers a short reply, as a command's answer is.
  const socket = await new Promise((resolve, reject) => {
    const ws = new WebSocket(opts.echoUrl);
    ws.onopen = () => resolve(ws);
    ws.onerror = () => reject(new Error(`the echo server at ${opts.echoUrl} could not be reached`));
  });
  const echo = (text) =>
    new Promise((resolve) => {
      socket.onmessage = (m) => resolve(JSON.parse(m.data));
      socket.send(text);
    });
  let nextId = 1;
  const message = (cmd, args) => JSON.stringify({ id: nextId++, op: "invoke", cmd, args });

  const rows = [];
  const failures = [];
  const time = async (fn) => {
    const t = now();
    await fn();
    return (now() - t) / 1000;
  };

  if (opts.jsonMiB > 0) {
    const list = recordsOf(Math.round(opts.jsonMiB * 1048576));
    const n = JSON.stringify(list).length;
    const row = { what: `JSON ${opts.jsonMiB} MiB (${list.length} records)`, bytes: n, up: [], down: [], echoUp: [], echoDown: [] };
    try {
      for (let r = 0; r < opts.rounds; r++) {
        row.up.push(await time(() => host.invoke("bookmarks_save_backup", { bookmarks: list })));
        row.down.push(await time(async () => {
          const back = await host.invoke("bookmarks_load_backup", {});
          if (!Array.isArray(back) || back.length !== list.length) throw new Error("bookmarks_load_backup answered another list");
        }));
      }
    } catch (e) {
      failures.push(`${row.what} through the bridge: ${String(e?.message ?? e)}`);
    }
    const replyLength = JSON.stringify({ t: "reply", id: 1, ok: true, value: list }).length;
    for (let r = 0; r < opts.rounds; r++) {
      row.echoUp.push(await time(() => echo(message("bookmarks_save_backup", { bookmarks: list }))));
      row.echoDown.push(await time(() => echo(`{"down":${replyLength},"json":${list.length}}`)));
    }
    rows.push(row);
  }
  for (const mib of opts.binaryMiB) {
    const n = Math.round(mib * 1048576);
    const bytes = bytesOf(n);
    const filename = `bench-bridge-${mib}.bin`;
    const row = { what: `binary ${mib} MiB`, bytes: n, up: [], down: [], echoUp: [], echoDown: [] };
    let path = null;
    try {
      for (let r = 0; r < opts.rounds; r++) {
        row.up.push(await time(async () => {
          path = await host.invoke("slide_save_file", { payload: { filename, buffer: { $bytes: toBase64(bytes) } } });
        }));
        row.down.push(await time(async () => {
          const back = await host.invoke("file_read_buffer", { filePath: path });
          if (fromBase64(back.$bytes).length !== n) throw new Error("file_read_buffer answered another size");
        }));
      }
    } catch (e) {
      failures.push(`${row.what} through the bridge: ${String(e?.message ?? e)}`);
    }
    const replyLength = JSON.stringify({ t: "reply", id: 1, ok: true, value: { $bytes: "" } }).length + Math.ceil(n / 3) * 4;
    try {
      for (let r = 0; r < opts.rounds; r++) {
        row.echoUp.push(await time(() => echo(message("slide_save_file", { payload: { filename, buffer: { $bytes: toBase64(bytes) } } }))));
        row.echoDown.push(await time(async () => {
          const back = await echo(`{"down":${replyLength}}`);
          fromBase64(back.value.$bytes);
        }));
      }
    } catch (e) {
      failures.push(`${row.what} over the echo socket: ${String(e?.message ?? e)}`);
    }
    rows.push(row);
  }

  socket.close();
  const out = rows.map((r) => ({ ...r, up: r.up.length ? median(r.up) : null, down: r.down.length ? median(r.down) : null, echoUp: r.echoUp.length ? median(r.echoUp) : null, echoDown: r.echoDown.length ? median(r.echoDown) : null }));
  return { rows: out, failures };
}

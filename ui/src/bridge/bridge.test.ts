import { beforeEach, describe, expect, it, vi } from "vitest";
import { buildCommandArgs } from "./args";
import { decodeBase64, encodeBase64, fromWire, toWire } from "./wire";
import { createIpcRenderer, getPathForFile, installBridge, type IpcRenderer } from "./bridge";
import { COMMAND_CHANNELS, IPC_CHANNELS, toCommandName, toEventName } from "./channels";
import { FakeHost, flush } from "./fakeHost";

const wire = (channel: string, args: unknown[]) =>
  JSON.parse(JSON.stringify(toWire(buildCommandArgs(channel, args)) ?? null));

describe("toEventName", () => {
  it.each([
    ["remote:command:media-stop", "remote_command_media_stop"],
    ["ready", "ready"],
    ["bible:get-verses", "bible_get_verses"],
    ["media-player:list-files", "media_player_list_files"],
    ["window:status-update", "window_status_update"],
    ["remote-command", "remote_command"],
    ["Kivo:Update-Available", "Kivo_Update_Available"],
    ["already_snake", "already_snake"],
    ["a.b/c d", "a.b/c d"],
    ["::--", "____"],
  ])("%s → %s", (channel, name) => {
    expect(toEventName(channel)).toBe(name);
  });

  it("gives every IPC_CHANNELS constant its host name", () => {
    expect(Object.keys(IPC_CHANNELS)).toHaveLength(24);
    for (const [constant, channel] of Object.entries(IPC_CHANNELS))
      expect(toEventName(channel)).toBe(constant.toLowerCase());
  });

  it("resolves aliases before the rule", () => {
    expect(toCommandName("window:get-monitors")).toBe("display_get_all");
    expect(toCommandName("window:open-lowerthird")).toBe("window_open_projection");
    expect(toCommandName("bible:remove-version")).toBe("bible_uninstall_version");
    expect(toCommandName("display:get-all")).toBe("display_get_all");
    expect(toCommandName("bible:download-version")).toBe("bible_download_version");
    expect(toCommandName("toString")).toBe("toString");
    expect(COMMAND_CHANNELS.size).toBe(30);
  });
});

describe("buildCommandArgs", () => {
  const bytes = new Uint8Array([1, 2, 255]);
  // [row, channel, args, object sent]
  const rows: [number, string, unknown[], unknown][] = [
    [1, "window:open-projection", [], { monitorId: null, outputType: "main" }],
    [1, "window:open-projection", [2, "stage"], { monitorId: 2, outputType: "stage" }],
    [1, "window:open-projection", [null, null], { monitorId: null, outputType: "main" }],
    [2, "window:open-lowerthird", [3, "main"], { monitorId: 3, outputType: "lowerthird" }],
    [2, "window:open-lowerthird", [], { monitorId: null, outputType: "lowerthird" }],
    [3, "window:close-projection", [], { outputType: null }],
    [3, "window:close-projection", ["stage", "x"], { outputType: "stage" }],
    [4, "window:control-projection", [], {}],
    [4, "sync:projection-data", [], {}],
    [4, "bible:download-version", [], {}],
    [5, "window:control-projection", ["black"], { command: "black", outputType: null }],
    [5, "window:control-projection", ["clear", "stage"], { command: "clear", outputType: "stage" }],
    [6, "window:set-always-on-top", [true, "ignored"], { enabled: true }],
    [7, "ndi:start-all", [[{ name: "a" }], "Kivo"], { outputs: [{ name: "a" }], streamName: "Kivo" }],
    [7, "ndi:start-all", [[]], { outputs: [] }],
    [8, "sync:projection-data", [{ type: "SYNC" }], { data: { type: "SYNC" } }],
    [8, "sync:anything-new", [5, 6], { data: 5 }],
    [8, "projection:media-status", ["playing"], { data: "playing" }],
    [9, "shell:open-url", ["https://example.org"], { url: "https://example.org" }],
    [10, "media:remove-file", ["/m/a.png"], { filePath: "/m/a.png" }],
    [10, "media-player:delete-file", ["/p/b.mp3"], { filePath: "/p/b.mp3" }],
    [10, "media:remove-file", [{ filePath: "/m/c.png" }], { filePath: "/m/c.png" }],
    [11, "song:read-file", ["Amazing.json"], { filename: "Amazing.json" }],
    [11, "song:read-file", [{ filename: "Amazing.json" }], { filename: "Amazing.json" }],
    [11, "song:delete-file", ["Old.json"], { filename: "Old.json" }],
    [12, "file:read-buffer", ["/x/y.pdf"], { filePath: "/x/y.pdf" }],
    [
      13,
      "browser:show",
      [{ id: "t1", bounds: { x: 1, y: 2, width: 300, height: 200 } }],
      { id: "t1", x: 1, y: 2, width: 300, height: 200, viewportHeight: null },
    ],
    [
      13,
      "browser:resize",
      [{ id: "t1", bounds: { x: 0, y: 0, width: 10, height: 20, viewportHeight: 900 } }],
      { id: "t1", x: 0, y: 0, width: 10, height: 20, viewportHeight: 900 },
    ],
    [14, "browser:create", [{ id: "t2", url: "https://a.test/", extra: 1 }], { id: "t2", url: "https://a.test/" }],
    [14, "browser:load-url", [{ id: "t2" }], { id: "t2" }],
    [15, "browser:destroy", ["t3"], { id: "t3" }],
    [15, "browser:get-url", ["t3"], { id: "t3" }],
    [15, "browser:go-forward", ["t3"], { id: "t3" }],
    [16, "kivo:whisper-transcribe", [bytes], { audioBuffer: { $bytes: "AQL/" } }],
    [16, "kivo:whisper-transcribe", [bytes, "en"], { args: [{ $bytes: "AQL/" }, "en"] }],
    [17, "slide:cleanup-temp", [{ filePath: "/tmp/s", other: 1 }], { filePath: "/tmp/s" }],
    [18, "clipboard:write-text", ["hello"], { text: "hello" }],
    [18, "clipboard:write-text", ["a", "b"], { args: ["a", "b"] }],
    [19, "window:set-zoom", [0.75], { zoomFactor: 0.75 }],
    [20, "song:save-file", [{ title: "S" }], { payload: { title: "S" } }],
    [20, "session:import", ["/pkg.kivo", 1], { payload: "/pkg.kivo" }],
    [20, "media:save-file", [{ name: "a.png", data: bytes }], { payload: { name: "a.png", data: { $bytes: "AQL/" } } }],
    [21, "bookmarks:save-backup", [[{ id: 1 }]], { bookmarks: [{ id: 1 }] }],
    [22, "session:cleanup", ["/tmp/stage"], { stagingDir: "/tmp/stage" }],
    [23, "media:save-backup", [[{ id: "m" }]], { mediaItems: [{ id: "m" }] }],
    [24, "bible:download-version", ["KJV"], { id: "KJV" }],
    [24, "bible_download_version", [{ id: "ASV", payload: "x" }], { id: "ASV" }],
    [24, "bible:uninstall-version", [{ payload: "WEB" }], { id: "WEB" }],
    [24, "bible:remove-version", [42], {}],
    [24, "bible_uninstall_version", [null], {}],
    [25, "settings:get", [{ key: "app_general" }], { key: "app_general" }],
    [25, "song:read-file", [{ filename: "x.json" }], { filename: "x.json" }],
    [25, "some:channel", [[1, 2]], { payload: [1, 2] }],
    [25, "some:channel", ["text"], { payload: "text" }],
    [25, "some:channel", [null], { payload: null }],
    [25, "some:channel", [bytes], { payload: { $bytes: "AQL/" } }],
    [25, "media:remove-file", [7], { payload: 7 }],
    [26, "some:channel", [1, "two", { three: 3 }], { args: [1, "two", { three: 3 }] }],
    [26, "window:set-zoom", [1, 2], { args: [1, 2] }],
  ];

  it.each(rows)("row %i: %s %j", (_row, channel, args, expected) => {
    expect(wire(channel, args)).toEqual(expected);
  });

  it("covers every row of the table", () => {
    expect(new Set(rows.map((r) => r[0]))).toEqual(new Set(Array.from({ length: 26 }, (_, i) => i + 1)));
  });

  it.each([
    ["browser:show", [{ id: "t" }]],
    ["browser:resize", [null]],
    ["browser:create", [undefined]],
    ["slide:cleanup-temp", [null]],
  ])("%s without the fields it reads fails in the page", (channel, args) => {
    expect(() => buildCommandArgs(channel, args)).toThrow(TypeError);
  });
});

describe("the wire form of bytes", () => {
  const b64 = (...bytes: number[]) => ({ $bytes: btoa(String.fromCharCode(...bytes)) });

  it("turns bytes nested anywhere into base64 objects, and back", () => {
    const buf = new Uint8Array([0, 127, 255]).buffer;
    const value = {
      file: { name: "a.bin", data: new Uint8Array([9, 8]) },
      list: [new Uint8Array([1]), [new Uint8Array([2, 3])], { raw: buf }],
      top: buf,
      empty: new Uint8Array(0),
      keep: { s: "x", n: 1.5, b: false, nil: null },
    };
    const wire = toWire(value);
    expect(wire).toEqual({
      file: { name: "a.bin", data: b64(9, 8) },
      list: [b64(1), [b64(2, 3)], { raw: b64(0, 127, 255) }],
      top: b64(0, 127, 255),
      empty: { $bytes: "" },
      keep: { s: "x", n: 1.5, b: false, nil: null },
    });
    expect(fromWire(JSON.parse(JSON.stringify(wire)))).toEqual({
      file: { name: "a.bin", data: new Uint8Array([9, 8]) },
      list: [new Uint8Array([1]), [new Uint8Array([2, 3])], { raw: new Uint8Array([0, 127, 255]) }],
      top: new Uint8Array([0, 127, 255]),
      empty: new Uint8Array(0),
      keep: { s: "x", n: 1.5, b: false, nil: null },
    });
    // An object that merely has the key among others is no bytes.
    expect(fromWire({ $bytes: "AA==", other: 1 })).toEqual({ $bytes: "AA==", other: 1 });
  });

  it("round-trips every byte value and large values through base64", () => {
    const all = Uint8Array.from({ length: 256 * 300 + 7 }, (_, i) => (i * 7) & 255);
    expect(decodeBase64(encodeBase64(all))).toEqual(all);
    expect(encodeBase64(new Uint8Array([0xfb, 0xff]))).toBe("+/8=");
    expect(() => decodeBase64("A@==")).toThrow();
  });

  it("keeps scalars, null and absent; drops absent keys; flattens class instances", () => {
    expect(toWire(null)).toBeNull();
    expect(toWire(undefined)).toBeUndefined();
    expect(toWire("s")).toBe("s");
    expect(toWire(0)).toBe(0);
    expect(toWire(true)).toBe(true);
    class Point {
      constructor(public x: number, public y?: number) {}
      get len() {
        return 1;
      }
    }
    const out = toWire({ p: new Point(3), gone: undefined });
    expect(out).toEqual({ p: { x: 3 } });
    expect(Object.getPrototypeOf((out as { p: object }).p)).toBe(Object.prototype);
    expect(Object.keys((out as { p: object }).p)).toEqual(["x"]);
    // A byte view over part of a buffer sends only its own bytes.
    expect(toWire(new Uint8Array(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2))).toEqual(b64(2, 3));
  });
});

describe("ipcRenderer", () => {
  let host: FakeHost;
  let ipc: IpcRenderer;
  beforeEach(() => {
    host = new FakeHost();
    ipc = createIpcRenderer(host);
  });

  it("invokes the aliased or ruled command with the wire object and passes the reply on", async () => {
    host.reply = (cmd) => (cmd === "display_get_all" ? [{ id: 1 }] : "ok");
    await expect(ipc.invoke("window:get-monitors")).resolves.toEqual([{ id: 1 }]);
    await expect(ipc.invoke("media:save-file", { data: new Uint8Array([5]) })).resolves.toBe("ok");
    await ipc.getConnectionQr();
    expect(host.calls).toEqual([
      { cmd: "display_get_all", args: {} },
      { cmd: "media_save_file", args: { payload: { data: { $bytes: "BQ==" } } } },
      { cmd: "connection_get_qr", args: {} },
    ]);
  });

  it("rejects with the host's error text, and without sending when the arguments fail", async () => {
    host.reply = (cmd) => {
      throw `Command ${cmd} not found`;
    };
    await expect(ipc.invoke("kivo:get-env")).rejects.toBe("Command kivo_get_env not found");
    host.calls.length = 0;
    await expect(ipc.invoke("browser:show", {})).rejects.toBeInstanceOf(TypeError);
    expect(host.calls).toEqual([]);
  });

  it("send invokes command channels and drops their failure; other channels are emitted", async () => {
    host.reply = () => {
      throw "boom";
    };
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    ipc.send("window:open-projection", 1);
    ipc.send("logger:log", { level: "info", message: "m" });
    await flush();
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(host.calls.map((c) => c.cmd)).toEqual(["window_open_projection", "logger_log"]);
    expect(host.emitted).toEqual([]);

    const bytes = new Uint8Array([1]);
    ipc.send("ready");
    ipc.send("remote:command:media-stop", "a");
    ipc.send("window:set-zoom", 0.5);
    ipc.send("x:y", 1, 2);
    ipc.send("x:bytes", bytes);
    expect(host.emitted).toEqual([
      { event: "ready", payload: null },
      { event: "remote_command_media_stop", payload: "a" },
      { event: "window_set_zoom", payload: 0.5 },
      { event: "x_y", payload: [1, 2] },
      { event: "x_bytes", payload: bytes },
    ]);
    expect(host.emitted[4].payload).toBe(bytes); // event payloads are not converted
  });

  it("calls listeners with the event's one payload, null when it carries none", async () => {
    const seen: unknown[][] = [];
    ipc.on("ready", (...a) => seen.push(["ready", ...a]));
    ipc.on("a:b", (...a) => seen.push(["ab", ...a]));
    await flush();
    ipc.send("ready");
    ipc.send("a:b", 1, 2);
    ipc.send("a:b", [3, 4]);
    ipc.send("a:b", { k: 1 });
    host.deliver("a_b", undefined);
    expect(seen).toEqual([
      ["ready", null],
      ["ab", [1, 2]],
      ["ab", [3, 4]],
      ["ab", { k: 1 }],
      ["ab", null],
    ]);
  });

  it("once removes itself before its first call", async () => {
    const calls: unknown[][] = [];
    const fn = vi.fn((...a: unknown[]) => {
      calls.push(a);
      host.deliver("tick", 2); // re-entrant event must not reach it again
    });
    ipc.once("tick", fn);
    await flush();
    host.deliver("tick", 1);
    host.deliver("tick", 3);
    expect(calls).toEqual([[1]]);
    expect(host.listenerCount("tick")).toBe(0);
  });

  it("off with the function given to once does not find it; the returned function does", async () => {
    const fn = vi.fn();
    const remove = ipc.once("tick", fn);
    await flush();
    ipc.off("tick", fn);
    host.deliver("tick", 1);
    expect(fn).toHaveBeenCalledTimes(1);

    fn.mockClear();
    const remove2 = ipc.once("tick", fn);
    await flush();
    remove2();
    host.deliver("tick", 1);
    expect(fn).not.toHaveBeenCalled();
    remove();
  });

  it("off and removeListener remove a listener by the original function", async () => {
    const a = vi.fn();
    const b = vi.fn();
    ipc.on("c:d", a);
    ipc.on("c:d", b);
    await flush();
    ipc.off("c:d", a);
    ipc.removeListener("c:d", b);
    ipc.off("c:d", vi.fn()); // unknown function: nothing happens
    host.deliver("c_d", 1);
    expect(a).not.toHaveBeenCalled();
    expect(b).not.toHaveBeenCalled();
    expect(host.listenerCount()).toBe(0);
  });

  it("a listener removed before the host confirmed is never called", async () => {
    host.holdConfirmations = true;
    const fn = vi.fn();
    const remove = ipc.on("late", fn);
    remove();
    host.release();
    await flush();
    host.deliver("late", 1);
    expect(fn).not.toHaveBeenCalled();
    expect(host.listenerCount("late")).toBe(0);
  });

  it("one function on two channels: the first removal stops only the first channel", async () => {
    const seen: unknown[] = [];
    const fn = (v: unknown) => seen.push(v);
    const removeFirst = ipc.on("one", fn);
    ipc.on("two", fn);
    await flush();
    removeFirst();
    host.deliver("one", "1");
    host.deliver("two", "2");
    expect(seen).toEqual(["2"]);
    // The registry still holds the second registration.
    ipc.off("two", fn);
    host.deliver("two", "again");
    expect(seen).toEqual(["2"]);
  });

  it("removeAllListeners matches the channel exactly as registered", async () => {
    const colon = vi.fn();
    const snake = vi.fn();
    ipc.on("a:b", colon);
    ipc.on("a_b", snake);
    await flush();
    ipc.removeAllListeners("a:b");
    host.deliver("a_b", 1);
    expect(colon).not.toHaveBeenCalled();
    expect(snake).toHaveBeenCalledWith(1);
  });

  it("an event before confirmation is not heard; a refused registration is silent", async () => {
    host.holdConfirmations = true;
    const fn = vi.fn();
    ipc.on("early", fn);
    host.deliver("early", 1);
    host.release();
    await flush();
    host.deliver("early", 2);
    expect(fn.mock.calls).toEqual([[2]]);

    host.listen = () => Promise.reject("bad event name");
    const remove = ipc.on("bad name!", vi.fn());
    await flush();
    expect(() => remove()).not.toThrow();
  });
});

describe("installBridge", () => {
  it("installs the globals once and leaves existing ones alone", () => {
    const host = new FakeHost();
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const win = {} as Window;
    const ops = installBridge(win, host);
    expect(win.ipcRenderer).toBe(ops);
    expect(win.electron!.ipcRenderer).toBe(ops);
    expect(win.__KIVO_PRELOAD_EXPOSED).toBe(true);
    expect(win.electron!.convertFileSrc("/a b")).toBe(host.convertFileSrc("/a b"));
    expect(log).toHaveBeenCalledTimes(1);

    const existing = { ipcRenderer: {} } as unknown as Window["electron"];
    const win2 = { electron: existing } as unknown as Window;
    installBridge(win2, host);
    expect(win2.electron).toBe(existing);
    expect(win2.ipcRenderer).toBeDefined();
    log.mockRestore();
  });

  it("getPathForFile prefers the file's path", () => {
    expect(getPathForFile({ path: "/home/a.png", name: "a.png" })).toBe("/home/a.png");
    expect(getPathForFile({ name: "b.png" })).toBe("b.png");
    expect(getPathForFile(new File(["x"], "c.txt"))).toBe("c.txt");
  });
});

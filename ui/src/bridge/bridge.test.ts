import { beforeEach, describe, expect, it, vi } from "vitest";
import { decodeBase64, encodeBase64, fromWire, toWire } from "./wire";
import { createIpcRenderer, getPathForFile, installBridge, type IpcRenderer } from "./bridge";
import { FakeHost, flush } from "./fakeHost";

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

  it("calls a command by its own name with its named arguments in the wire form, and decodes bytes in the reply", async () => {
    host.reply = (cmd) =>
      cmd === "display_get_all" ? [{ id: 1 }] : cmd === "file_read_buffer" ? { $bytes: "AQL/" } : "/lib/a.png";
    await expect(ipc.display_get_all()).resolves.toEqual([{ id: 1 }]);
    await expect(ipc.media_save_file({ payload: { filename: "a.png", buffer: new Uint8Array([5]) } })).resolves.toBe("/lib/a.png");
    await expect(ipc.file_read_buffer({ filePath: "/a.pdf" })).resolves.toEqual(new Uint8Array([1, 2, 255]));
    expect(host.calls).toEqual([
      { cmd: "display_get_all", args: {} },
      { cmd: "media_save_file", args: { payload: { filename: "a.png", buffer: { $bytes: "BQ==" } } } },
      { cmd: "file_read_buffer", args: { filePath: "/a.pdf" } },
    ]);
  });

  it("rejects with the host's error text", async () => {
    host.reply = (cmd) => {
      throw `Command ${cmd} not found`;
    };
    await expect(ipc.kivo_get_app_version()).rejects.toBe("Command kivo_get_app_version not found");
  });

  it("emits page events with their one payload, null when none; a refused event is silent", async () => {
    const bytes = new Uint8Array([1]);
    ipc.emit("ready");
    ipc.emit("remote_command_media_stop", null);
    ipc.emit("remote_command", { type: "CMD", bytes });
    expect(host.emitted).toEqual([
      { event: "ready", payload: null },
      { event: "remote_command_media_stop", payload: null },
      { event: "remote_command", payload: { type: "CMD", bytes } },
    ]);
    host.emit = () => {
      throw new Error("refused");
    };
    expect(() => ipc.emit("ready")).not.toThrow();
  });

  it("calls listeners with the event's one payload, null when it carries none", async () => {
    const seen: unknown[][] = [];
    ipc.on("ready", (...a) => seen.push(["ready", ...a]));
    ipc.on("remote_command", (...a) => seen.push(["rc", ...a]));
    await flush();
    ipc.emit("ready");
    ipc.emit("remote_command", [1, 2]);
    ipc.emit("remote_command", { k: 1 });
    host.deliver("remote_command", undefined);
    expect(seen).toEqual([
      ["ready", null],
      ["rc", [1, 2]],
      ["rc", { k: 1 }],
      ["rc", null],
    ]);
  });

  it("once removes itself before its first call", async () => {
    const calls: unknown[][] = [];
    const fn = vi.fn((...a: unknown[]) => {
      calls.push(a);
      host.deliver("bible_cloud_update", 2); // re-entrant event must not reach it again
    });
    ipc.once("bible_cloud_update", fn);
    await flush();
    host.deliver("bible_cloud_update", 1);
    host.deliver("bible_cloud_update", 3);
    expect(calls).toEqual([[1]]);
    expect(host.listenerCount("bible_cloud_update")).toBe(0);
  });

  it("off with the function given to once does not find it; the returned function does", async () => {
    const fn = vi.fn();
    const remove = ipc.once("bible_cloud_update", fn);
    await flush();
    ipc.off("bible_cloud_update", fn);
    host.deliver("bible_cloud_update", 1);
    expect(fn).toHaveBeenCalledTimes(1);

    fn.mockClear();
    const remove2 = ipc.once("bible_cloud_update", fn);
    await flush();
    remove2();
    host.deliver("bible_cloud_update", 1);
    expect(fn).not.toHaveBeenCalled();
    remove();
  });

  it("off and removeListener remove a listener by the original function", async () => {
    const a = vi.fn();
    const b = vi.fn();
    ipc.on("browser_title", a);
    ipc.on("browser_title", b);
    await flush();
    ipc.off("browser_title", a);
    ipc.removeListener("browser_title", b);
    ipc.off("browser_title", vi.fn()); // unknown function: nothing happens
    host.deliver("browser_title", 1);
    expect(a).not.toHaveBeenCalled();
    expect(b).not.toHaveBeenCalled();
    expect(host.listenerCount()).toBe(0);
  });

  it("a listener removed before the host confirmed is never called", async () => {
    host.holdConfirmations = true;
    const fn = vi.fn();
    const remove = ipc.on("browser_loading", fn);
    remove();
    host.release();
    await flush();
    host.deliver("browser_loading", 1);
    expect(fn).not.toHaveBeenCalled();
    expect(host.listenerCount("browser_loading")).toBe(0);
  });

  it("one function on two channels: the first removal stops only the first channel", async () => {
    const seen: unknown[] = [];
    const fn = (v: unknown) => seen.push(v);
    const removeFirst = ipc.on("ndi_sources_updated", fn);
    ipc.on("remote_port_changed", fn);
    await flush();
    removeFirst();
    host.deliver("ndi_sources_updated", "1");
    host.deliver("remote_port_changed", "2");
    expect(seen).toEqual(["2"]);
    // The registry still holds the second registration.
    ipc.off("remote_port_changed", fn);
    host.deliver("remote_port_changed", "again");
    expect(seen).toEqual(["2"]);
  });

  it("removeAllListeners removes the event's listeners only", async () => {
    const a = vi.fn();
    const b = vi.fn();
    ipc.on("browser_title", a);
    ipc.on("browser_loading", b);
    await flush();
    ipc.removeAllListeners("browser_title");
    host.deliver("browser_title", 1);
    host.deliver("browser_loading", 1);
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledWith(1);
  });

  it("an event before confirmation is not heard; a refused registration is silent", async () => {
    host.holdConfirmations = true;
    const fn = vi.fn();
    ipc.on("kivo_update_none", fn);
    host.deliver("kivo_update_none", 1);
    host.release();
    await flush();
    host.deliver("kivo_update_none", 2);
    expect(fn.mock.calls).toEqual([[2]]);

    host.listen = () => Promise.reject("bad event name");
    const remove = ipc.on("kivo_update_error", vi.fn());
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

// The one reading of record shapes, with the core's rules, and the bridge's check of what phones
// send before any listener hears it.
import { describe, expect, it } from "vitest";
import { LIBRARY_TABS } from "../library/panels/tabOrder";
import { createIpcRenderer } from "./bridge";
import { PHONE_EVENT_SHAPES } from "./contract";
import { FakeHost, flush } from "./fakeHost";
import { checkShape, misfit, utf8Bytes, type Shape } from "./shapes";

const shape: Shape = {
  type: "record",
  nullable: true,
  fields: [
    { key: "id", type: "text", required: true, maxBytes: 4 },
    { key: "tab", type: "text", required: false, choices: ["songs", "bible"] },
    { key: "slide", type: "i64", required: false, least: 0, most: 9, either: [{ type: "text", maxBytes: 2 }] },
    { key: "at", type: "f64", required: false, least: 0, most: 1 },
    { key: "on", type: "boolean", required: false },
    { key: "lines", type: "text_list", required: false, maxItems: 2, itemMaxBytes: 3 },
    { key: "pos", type: "record", required: false, fields: [{ key: "x", type: "f64", required: true }] },
  ],
};

describe("a record's shape", () => {
  it("tells why a value does not fit, naming the field", () => {
    const cases: [unknown, string | null][] = [
      [null, null],
      [{ id: "ab" }, null],
      [{ id: "ab", tab: null, slide: "7", at: 0.5, on: false, lines: ["abc"], pos: { x: 1 } }, null],
      ["text", "a text, not a map"],
      [[], "a list, not a map"],
      [{}, "`id` is missing"],
      [{ id: {} }, "`id` is a map, not a text"],
      [{ id: "ééé" }, "`id` is a text of 6 bytes, past 4"],
      [{ id: "a", tab: "games" }, '`tab` is "games", not one of songs, bible'],
      [{ id: "a", slide: 10 }, "`slide` is 10, not an integer from 0 to 9"],
      [{ id: "a", slide: 1.5 }, "`slide` is number 1.5, not i64"],
      [{ id: "a", slide: "123" }, "`slide` is a text of 3 bytes, past 2"],
      [{ id: "a", slide: [] }, "`slide` is a list, not an integer or a text"],
      [{ id: "a", at: 1e-9 }, null],
      [{ id: "a", at: 2 }, "`at` is 2, not a number from 0 to 1"],
      [{ id: "a", on: "yes" }, "`on` is a text, not a boolean"],
      [{ id: "a", lines: ["a", "b", "c"] }, "`lines` is a list of 3 items, past 2"],
      [{ id: "a", lines: ["a", {}] }, "`lines` is a list holding a map, not a list of texts"],
      [{ id: "a", lines: ["abcd"] }, "`lines` is a list holding a text of 4 bytes, past 3"],
      [{ id: "a", pos: { x: "1" } }, "`pos.x` is a text, not a number"],
    ];
    for (const [value, why] of cases) expect(misfit(shape, value), JSON.stringify(value)).toBe(why);
  });

  it("takes a value that fits with only the fields it declares", () => {
    expect(checkShape(shape, { id: "a", pos: { x: 1, y: 2 }, extra: { deep: 1 } })).toEqual({ ok: true, value: { id: "a", pos: { x: 1 } } });
    expect(checkShape({ type: "record", nullable: true }, { anything: 1 })).toEqual({ ok: true, value: {} });
    expect(checkShape(shape, null)).toEqual({ ok: true, value: null });
  });

  it("counts a text's bytes as UTF-8", () => {
    expect(["", "a", "é", "€", "😀", "a😀é"].map(utf8Bytes)).toEqual([0, 1, 2, 3, 4, 7]);
  });

  it("names the console's library tabs where a phone names a tab", () => {
    const tabs = (event: "remote_command_add_bookmark" | "remote_command_project_item") =>
      (PHONE_EVENT_SHAPES[event].fields as readonly { key: string; choices?: readonly string[] }[]).find((f) => f.key === "tab")?.choices;
    const ids = LIBRARY_TABS.map((t) => t.id).sort();
    expect([...(tabs("remote_command_add_bookmark") ?? [])].sort()).toEqual(ids);
    expect([...(tabs("remote_command_project_item") ?? [])].sort()).toEqual(ids);
  });
});

describe("the bridge's edge", () => {
  it("gives a phone's event to its listeners only when it fits, with only its row's fields", async () => {
    const host = new FakeHost();
    const bridge = createIpcRenderer(host);
    const heard: unknown[] = [];
    bridge.on("remote_command_add_bookmark", (p) => heard.push(p));
    bridge.on("remote_status_changed", (p) => heard.push(p));
    await flush();
    host.deliver("remote_command_add_bookmark", { id: "x", tab: "songs", title: {} });
    host.deliver("remote_command_add_bookmark", { id: "y", tab: "songs", title: "Kept", extra: 1 });
    // Events that do not come from phones reach the listeners as they came.
    host.deliver("remote_status_changed", { clients: 1, connected: true, more: 1 });
    expect(heard).toEqual([{ id: "y", tab: "songs", title: "Kept" }, { clients: 1, connected: true, more: 1 }]);
    const logged = host.calls.filter((c) => c.cmd === "logger_log").map((c) => (c.args as { message: string }).message);
    expect(logged).toEqual(["[Bridge] remote_command_add_bookmark refused: `title` is a map, not a text"]);
  });
});

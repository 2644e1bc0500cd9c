import { afterEach, describe, expect, test } from "vitest";
import { createIpcRenderer } from "../../bridge";
import { FakeHost, flush } from "../../bridge/fakeHost";
import {
  attachOperatorMenu, isOperatorControlsKey, outputLabel, outputTypeFromAddress, RequestFilter, requestOperatorControls, type OutputType,
} from "./operatorControls";

describe("operator key and window type", () => {
  test.each([
    [{ key: "Escape" }, true],
    [{ key: "D", code: "KeyD", ctrlKey: true, shiftKey: true }, true],
    [{ key: "D", code: "KeyD", metaKey: true, shiftKey: true }, true],
    // another layout: the key gives another letter, the physical key is still D
    [{ key: "Е", code: "KeyD", ctrlKey: true, shiftKey: true }, true],
    [{ key: "d", code: "KeyD", ctrlKey: true }, false],
    [{ key: "D", code: "KeyD", shiftKey: true }, false],
    [{ key: "D", code: "KeyE", ctrlKey: true, shiftKey: true }, false],
  ])("%j → %s", (e, want) => expect(isOperatorControlsKey(e)).toBe(want));

  test.each([
    [undefined, "#projection?type=lowerthird", "lowerthird"],
    [undefined, "#projection?type=stage", "stage"],
    [undefined, "#projection", "main"],
    [undefined, "#settings", "main"],
    ["stage", "#projection?type=lowerthird", "stage"],
  ] as const)("type %s at %s is %s", (type, hash, want) => expect(outputTypeFromAddress(type, hash)).toBe(want));

  test("outside a page the type is main; labels name the outputs", () => {
    expect(outputTypeFromAddress(undefined, undefined)).toBe("main");
    expect([outputLabel("main"), outputLabel("stage"), outputLabel("lowerthird"), outputLabel("x")]).toEqual(["Projection", "Stage Display", "Lower Third", "Projection"]);
  });
});

describe("toggle requests", () => {
  test("a request is acted on once per window, however many deliveries bring it", () => {
    const f = new RequestFilter("stage", () => 0);
    const r = { toggle: true, target: "all", requestId: "a-1" };
    expect([f.accepts(r), f.accepts({ target: "all", requestId: "a-1" }), f.accepts(r)]).toEqual([true, false, false]);
    expect(f.accepts({ target: "all", requestId: "a-2" })).toBe(true);
  });

  test.each([
    ["stage", "stage", true], ["stage", "main", false], ["lowerthird", "all", true], ["main", undefined, true], ["main", null, true],
  ] as const)("window %s, target %s → %s", (type, target, want) => {
    const f = new RequestFilter(type as OutputType, () => 0);
    const payload = target === null ? null : target === undefined ? { requestId: "x" } : { target, requestId: "x" };
    expect(f.accepts(payload)).toBe(want);
  });

  test("a request without an id from an older sender counts once within its repeat time", () => {
    let t = 1000;
    const f = new RequestFilter("main", () => t);
    expect(f.accepts("all")).toBe(true);
    t += 10;
    expect(f.accepts("all")).toBe(false);
    t += 400;
    expect(f.accepts("all")).toBe(true);
  });

  const detach: (() => void)[] = [];
  afterEach(() => detach.splice(0).forEach((d) => d()));

  test("one request reaches stage and lower-third windows on both paths and toggles each once", async () => {
    const host = new FakeHost();
    const bridge = createIpcRenderer(host);
    const flips: Record<OutputType, number> = { main: 0, stage: 0, lowerthird: 0 };
    for (const type of ["main", "stage", "lowerthird"] as const) detach.push(attachOperatorMenu(type, () => flips[type]++, { bridge }));
    await flush();

    const sent = requestOperatorControls("stage", { bridge, channel: (n) => new BroadcastChannel(n) });
    // the core delivers the event twice
    host.deliver("projection_toggle_diagnostics", { target: "stage", requestId: sent.requestId });
    await new Promise((r) => setTimeout(r, 50));
    expect(flips).toEqual({ main: 0, stage: 1, lowerthird: 0 });

    requestOperatorControls("all", { bridge, channel: (n) => new BroadcastChannel(n) });
    await new Promise((r) => setTimeout(r, 50));
    expect(flips).toEqual({ main: 1, stage: 2, lowerthird: 1 });
  });

  test("the operator key is caught before the page's own handlers and toggles the menu", () => {
    let flips = 0;
    let pageSaw = 0;
    const onPage = () => pageSaw++;
    window.addEventListener("keydown", onPage);
    detach.push(attachOperatorMenu("main", () => flips++, { bridge: undefined, channel: () => null }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "d", code: "KeyD", ctrlKey: true, cancelable: true }));
    window.removeEventListener("keydown", onPage);
    expect({ flips, pageSaw }).toEqual({ flips: 1, pageSaw: 1 });
  });
});

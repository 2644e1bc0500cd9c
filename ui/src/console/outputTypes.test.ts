// Every output window of the core's table (OUTPUT_TYPES of the contract) has its row in each of the
// pages' per-window tables: a window added to the core and missed by a page fails here.
import { describe, expect, it } from "vitest";
import { OUTPUT_TYPES, type EventPayloads } from "../bridge/contract";
import { OUTPUT_LABELS } from "../live/outputControl";
import { outputStatus } from "../live/outputs";
import { initialSnapshot } from "../live/snapshot";
import { OUTPUT_ROLES } from "../output/OutputSettingsDialog";
import { OUTPUT_FIELDS, OUTPUT_RENDERERS, outputTypeOf } from "../output/renderers";
import { defaultNdiOutputs } from "../settings/defaults";
import { NDI_OUTPUT_TYPES } from "../settings/NdiCategory";
import { OUTPUT_BUTTONS } from "./Shell";

const types = OUTPUT_TYPES.map((o) => o.type);
const drawnHere = types.filter((t) => t !== "main");

describe("the pages' rows of the output windows", () => {
  it("the core's table holds the audience window and the others, each once", () => {
    expect(types).toContain("main");
    expect(new Set(types).size).toBe(types.length);
  });

  it.each<[string, readonly string[]]>([
    ["console toggles", OUTPUT_BUTTONS.map((b) => b.type)],
    ["open-failure labels", Object.keys(OUTPUT_LABELS)],
    ["monitor roles", OUTPUT_ROLES.map((r) => r.id)],
    ["NDI output types", NDI_OUTPUT_TYPES.map(([t]) => t)],
    ["default NDI outputs", defaultNdiOutputs().map((o) => o.type)],
    ["the live model's open flags", Object.keys(initialSnapshot().outputs)],
  ])("%s cover every output window", (_, rows) => expect([...new Set(rows)].filter(Boolean).sort()).toEqual([...types].sort()));

  it("every window other than the audience has its renderer and its fields", () => {
    expect(Object.keys(OUTPUT_RENDERERS).sort()).toEqual([...drawnHere].sort());
    for (const t of drawnHere) expect(OUTPUT_FIELDS[t as keyof typeof OUTPUT_FIELDS].length).toBeGreaterThan(0);
  });

  it("the output page finds its window from the fragment", () => {
    for (const t of types) expect(outputTypeOf(`#projection?type=${t}`)).toBe(t);
    expect(outputTypeOf("#projection")).toBe("main");
  });

  it("a status event sets one flag per window and drops what is not a window", () => {
    const event: EventPayloads["window_status_update"] = outputStatus();
    expect(Object.keys(event).sort()).toEqual([...types].sort());
    const last = types[types.length - 1];
    expect(outputStatus({ [last]: true, other: true })).toEqual(Object.fromEntries(types.map((t) => [t, t === last])));
  });
});

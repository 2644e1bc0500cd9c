import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ShortcutReference, ShortcutReferenceView } from "./shortcuts";

afterEach(cleanup);

const rows = ShortcutReference.flatMap((g) => g.shortcuts.map((row) => ({ group: g.title, row })));

describe("the shortcut table", () => {
  it("writes every modifier key one way, the way the menu's check reads it", () => {
    // "Ctrl / ⌘ + S" is compared with the menu's "CmdOrCtrl+S"; "Ctrl+S" would slip past that check.
    const odd = rows.flatMap(({ row }) => row.keys).filter((k) => /ctrl|cmd|⌘|shift|alt/i.test(k) && !/^(Ctrl \/ ⌘ \+ )(Shift \+ |Alt \+ )?[^+]+$/.test(k));
    expect(odd).toEqual([]);
    for (const { row } of rows) if (row.menu) expect(row.menu).toMatch(/^menu:[a-z-]+$/);
  });

  it("shows every group and row, each key as a key cap and alternatives joined by or", () => {
    const view = render(<ShortcutReferenceView />);
    const sections = [...view.container.querySelectorAll("[data-shortcut-scope]")];
    expect(sections.map((s) => s.querySelector("h3")?.textContent)).toEqual(ShortcutReference.map((g) => g.title));
    sections.forEach((section, i) => {
      const shown = [...section.querySelectorAll(".kivo-shortcut")];
      expect(shown.map((r) => [...r.querySelectorAll("kbd")].map((k) => k.textContent))).toEqual(ShortcutReference[i].shortcuts.map((r) => r.keys));
      shown.forEach((r, j) => {
        const keys = ShortcutReference[i].shortcuts[j].keys;
        expect(r.textContent).toContain(keys.join("or"));
        expect(r.textContent).toContain(ShortcutReference[i].shortcuts[j].action);
      });
    });
  });
});

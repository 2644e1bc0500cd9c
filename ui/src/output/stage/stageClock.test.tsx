import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { ManualClock } from "../../core/clock";
import type { VerseSource } from "./stageModel";
import type { ContentRecord } from "../../content/shown";

// Counts how often the stage draws its verse and the times' icons: a clock tick must draw neither
// again (an icon drawn each second left garbage that the engine held for many minutes).
const drawn = vi.hoisted(() => ({ verse: 0, icons: 0 }));
vi.mock("../render/VerseView", async (original) => {
  const real = await original<typeof import("../render/VerseView")>();
  return { ...real, VerseView: (p: Parameters<typeof real.VerseView>[0]) => (drawn.verse++, real.VerseView(p)) };
});
vi.mock("lucide-react", async (original) => {
  const real = await original<typeof import("lucide-react")>();
  const { createElement, forwardRef } = await import("react");
  const counted = (Icon: typeof real.Timer) =>
    forwardRef<SVGSVGElement, Parameters<typeof real.Timer>[0]>((p, ref) => (drawn.icons++, createElement(Icon, { ...p, ref })));
  return { ...real, Timer: counted(real.Timer), Clock: counted(real.Clock) };
});
const { StageDisplay } = await import("./StageDisplay");

let visibility: DocumentVisibilityState = "visible";
Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
const show = (state: DocumentVisibilityState) =>
  act(() => {
    visibility = state;
    document.dispatchEvent(new Event("visibilitychange"));
  });

afterEach(() => {
  cleanup();
  visibility = "visible";
});

test("the stage's clock ticks as each second turns without drawing the page or the times' icons again, and rests while hidden", () => {
  const clock = new ManualClock(Date.UTC(2026, 0, 1, 12, 0, 0));
  const bible: VerseSource = { getVerse: async () => null, getNextVerse: async () => null, getVerseById: async () => null };
  const verse = { type: "bible", verse: { id: "KJV:John:3:16", book: "John", chapter: 3, verse: 16, text: "For God so loved the world", version: "KJV" } } satisfies ContentRecord;
  const view = render(
    <StageDisplay activeTab="bible" currentItem="John 3:16" currentSlide={0} resolvedContent={verse} styleSettings={{ countdown: { mode: "duration", duration: 120 } }}
      bible={bible} clock={clock} isInstant />,
  );
  const text = (sel: string) => view.container.querySelector(sel)!.textContent;
  const wall = text(".kivo-stage-clock");
  const before = drawn.verse;
  const icons = drawn.icons;
  expect(icons).toBeGreaterThan(0);
  // A tick replaces the times' text; a text node changed in place sets the engine's display link going.
  const mutations = new MutationObserver(() => {});
  mutations.observe(view.container, { subtree: true, characterData: true, childList: true });
  // The tick comes just after each second turns, with every other clock of the program.
  act(() => clock.advance(2990));
  expect(text(".kivo-stage-countdown-time")).toBe("01:58");
  act(() => clock.advance(15));
  expect(text(".kivo-stage-countdown-time")).toBe("01:57");
  expect(text(".kivo-stage-clock")).not.toBe(wall);
  expect(drawn.verse).toBe(before);
  expect(drawn.icons).toBe(icons);
  const kinds = mutations.takeRecords().map((r) => r.type);
  expect(kinds).toContain("childList");
  expect(kinds).not.toContain("characterData");
  mutations.disconnect();

  // Hidden: no timer is left running; shown again, the time is right at once.
  const running = clock.pending;
  show("hidden");
  expect(clock.pending).toBe(running - 1);
  act(() => clock.advance(60_000));
  expect(text(".kivo-stage-countdown-time")).toBe("01:57");
  show("visible");
  expect(text(".kivo-stage-countdown-time")).toBe("00:57");
  expect(clock.pending).toBe(running);
  act(() => clock.advance(1000));
  expect(text(".kivo-stage-countdown-time")).toBe("00:56");
  expect(drawn.verse).toBe(before);
  expect(drawn.icons).toBe(icons);
});

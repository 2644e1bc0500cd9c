import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LogGate } from "../bridge";
import { PanelBoundary } from "./PanelBoundary";
import { PHONE_LINE_DATA_CHARS, phoneLog } from "./phoneLog";

afterEach(cleanup);

describe("phone-caused log lines", () => {
  it("keeps each kind to ten a window, counts the rest into the next line, and cuts long data", () => {
    let now = 0;
    const gate = new LogGate(10, 10_000, () => now);
    const lines: [string, string, unknown][] = [];
    const sink = {
      info: (m: string, d?: unknown) => lines.push(["info", m, d]),
      warn: (m: string, d?: unknown) => lines.push(["warn", m, d]),
      error: (m: string, d?: unknown) => lines.push(["error", m, d]),
    };
    const log = phoneLog(sink, gate);
    for (let i = 0; i < 30; i++) {
      log.info(`[App] Remote NEXT: ${i}`);
      log.info("[App] Remote PROJECT_SONG:", { n: i });
      now += 100;
    }
    // Another kind and another level keep their own count.
    log.warn("[App] Remote song refused: too many slides");
    expect(lines.filter(([, m]) => m.startsWith("[App] Remote NEXT"))).toHaveLength(10);
    expect(lines.filter(([, m]) => m.startsWith("[App] Remote PROJECT_SONG"))).toHaveLength(10);
    expect(lines.at(-1)).toEqual(["warn", "[App] Remote song refused: too many slides", undefined]);

    now += 10_000;
    log.info("[App] Remote NEXT: later", "x".repeat(5000));
    const [, message, data] = lines.at(-1)!;
    expect(message).toBe("[App] Remote NEXT: later (20 more like it left out)");
    expect(data).toBe(`${"x".repeat(PHONE_LINE_DATA_CHARS)}… (5000 characters)`);
    log.info("[App] Remote NEXT: again");
    expect(lines.at(-1)![1]).toBe("[App] Remote NEXT: again");
  });
});

function Bomb({ armed }: { armed: { on: boolean } }) {
  if (armed.on) throw new Error("Objects are not valid as a React child");
  return <p>library list</p>;
}

describe("a panel that fails to draw", () => {
  it("shows its own error, leaves its neighbour drawing, and draws again on Try again", () => {
    const armed = { on: true };
    const logger = { error: vi.fn() };
    vi.spyOn(console, "error").mockImplementation(() => {});
    let bump: () => void = () => {};
    function Console() {
      const [n, setN] = useState(0);
      bump = () => setN(n + 1);
      return (
        <>
          <PanelBoundary name="library" logger={logger}>
            <Bomb armed={armed} />
          </PanelBoundary>
          <PanelBoundary name="live and preview" logger={logger}>
            <p>live panel {n}</p>
          </PanelBoundary>
        </>
      );
    }
    render(<Console />);
    expect(screen.getByRole("alert").textContent).toContain("The library panel could not be drawn.");
    expect(screen.getByRole("alert").textContent).toContain("Objects are not valid as a React child");
    expect(logger.error).toHaveBeenCalledWith("[Console] The library panel failed to draw:", expect.objectContaining({
      error: "Objects are not valid as a React child",
    }));
    act(() => bump());
    expect(screen.getByText("live panel 1")).toBeTruthy();

    armed.on = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("library list")).toBeTruthy();
    vi.restoreAllMocks();
  });
});

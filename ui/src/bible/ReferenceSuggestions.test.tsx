import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ReferenceSuggestions } from "./ReferenceSuggestions";

function Harness({
  initial,
  onSelect,
  onGoLive,
  verseExists,
}: {
  initial: string;
  onSelect: (t: string) => void;
  onGoLive?: (t: string) => void;
  verseExists?: (book: string, chapter: number, verse: number) => Promise<boolean>;
}) {
  const [query, setQuery] = useState(initial);
  const ref = useRef<HTMLInputElement | null>(null);
  return (
    <div>
      <input aria-label="search" ref={ref} value={query} onChange={(e) => setQuery(e.target.value)} />
      <ReferenceSuggestions
        query={query}
        searchMode="reference"
        inputRef={ref}
        onSelect={(t) => {
          onSelect(t);
          setQuery(t);
        }}
        onGoLive={onGoLive}
        verseExists={verseExists}
      />
      <p>outside</p>
    </div>
  );
}

const rows = () => screen.queryAllByRole("option").map((r) => r.textContent);
const input = () => screen.getByLabelText("search") as HTMLInputElement;

function typeInto(value: string) {
  fireEvent.change(input(), { target: { value } });
  input().setSelectionRange(value.length, value.length);
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("ReferenceSuggestions", () => {
  it("says a verse the version lacks does not exist and offers it no go-live", async () => {
    // John 3 has 36 verses, Genesis 50 has 26.
    const counts: Record<string, number> = { "John 3": 36, "Genesis 50": 26 };
    const verseExists = async (book: string, chapter: number, verse: number) => verse <= (counts[`${book} ${chapter}`] ?? 0);
    const onGoLive = vi.fn();
    render(<Harness initial="" onSelect={() => undefined} onGoLive={onGoLive} verseExists={verseExists} />);
    typeInto("jn 3:99");
    await act(async () => undefined);
    expect(rows()[0]).toBe("John 3:99Verse does not existverse");
    expect(screen.queryByRole("button", { name: "Go Live" })).toBeNull();
    typeInto("gen 50:26-27");
    await act(async () => undefined);
    expect(rows()[0]).toBe("Genesis 50:26-27Verse does not existverse");
    typeInto("gen 50:25-26");
    await act(async () => undefined);
    expect(rows()[0]).toBe("Genesis 50:25-26Go Liveverse");
    fireEvent.click(screen.getAllByRole("button", { name: "Go Live" })[0]);
    expect(onGoLive).toHaveBeenCalledWith("Genesis 50:25-26");
  });

  it("lists suggestions with their type, a Go Live tag on verses, and a ghost completion", () => {
    render(<Harness initial="" onSelect={() => undefined} />);
    expect(rows()).toEqual([]);
    typeInto("jn 3");
    expect(rows()).toEqual([
      "John 3chapter",
      ...[1, 2, 3, 4, 5].map((v) => `John 3:${v}Go Liveverse`),
    ]);
    typeInto("joh");
    expect(screen.getByTestId("reference-ghost").textContent).toBe("n");
    typeInto("");
    expect(rows()).toEqual([]);
  });

  it("accepts the ghost with Tab at the end of the text, and Escape clears", () => {
    const onSelect = vi.fn();
    render(<Harness initial="" onSelect={onSelect} />);
    typeInto("joh");
    fireEvent.keyDown(input(), { key: "Tab" });
    expect(onSelect).toHaveBeenLastCalledWith("John");
    typeInto("ps 2");
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(onSelect).toHaveBeenLastCalledWith("");
    expect(rows()).toEqual([]);
  });

  it("moves the highlight with the arrows, wrapping, and selects it with Enter", () => {
    const onSelect = vi.fn();
    render(<Harness initial="" onSelect={onSelect} />);
    typeInto("obadiah");
    expect(rows()).toHaveLength(2);
    fireEvent.keyDown(input(), { key: "ArrowUp" });
    fireEvent.keyDown(input(), { key: "ArrowDown" });
    fireEvent.keyDown(input(), { key: "ArrowDown" });
    expect(screen.getAllByRole("option")[1].getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(onSelect).toHaveBeenLastCalledWith("Obadiah 1");
  });

  it("selects a row on click, sends a verse live on its tag or a double-click, and closes on an outside press", () => {
    vi.useFakeTimers();
    const onSelect = vi.fn();
    const onGoLive = vi.fn();
    render(<Harness initial="" onSelect={onSelect} onGoLive={onGoLive} />);
    typeInto("jn 3");
    fireEvent.click(screen.getAllByText("Go Live")[0]);
    expect(onGoLive).toHaveBeenLastCalledWith("John 3:1");

    typeInto("jn 3:");
    typeInto("jn 3");
    const verseRow = screen.getAllByRole("option")[2];
    fireEvent.click(verseRow);
    fireEvent.click(verseRow);
    expect(onGoLive).toHaveBeenLastCalledWith("John 3:2");
    expect(onSelect).not.toHaveBeenCalled();

    typeInto("jn 4");
    fireEvent.click(screen.getAllByRole("option")[1]);
    act(() => {
      vi.advanceTimersByTime(350);
    });
    expect(onSelect).toHaveBeenLastCalledWith("John 4:1");

    typeInto("ps 2");
    expect(rows().length).toBeGreaterThan(0);
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(rows()).toEqual([]);
    fireEvent.focus(input());
    expect(rows().length).toBeGreaterThan(0);
  });
});

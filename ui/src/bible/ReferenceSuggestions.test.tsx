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
  // Psalm 23 has 6 verses, John 3 36, Genesis 50 26; this version lacks John 3:4.
  const counts: Record<string, number> = { "Psalms 23": 6, "John 3": 36, "Genesis 50": 26 };
  const verseExists = async (book: string, chapter: number, verse: number) =>
    verse >= 1 && verse <= (counts[`${book} ${chapter}`] ?? 0) && !(book === "John" && chapter === 3 && verse === 4);
  it.each<[string, string[]]>([
    ["ps 23:1", ["Psalms 23:1"]],
    ["ps 23:9", []],
    ["jn 3:1", ["John 3:1", ...[0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((d) => `John 3:1${d}`)]],
    ["jn 3:3", ["John 3:3", ...[0, 1, 2, 3, 4, 5, 6].map((d) => `John 3:3${d}`)]],
    ["jn 3", ["John 3", "John 3:1", "John 3:2", "John 3:3", "John 3:5"]],
    ["jn 3:99", []],
    ["gen 50:26-27", []],
    ["gen 50:25-26", ["Genesis 50:25-26"]],
    ["ps 23", ["Psalms 23", ...[1, 2, 3, 4, 5].map((v) => `Psalms 23:${v}`)]],
  ])("typing %s offers only verses the version holds", async (typed, offered) => {
    render(<Harness initial="" onSelect={() => undefined} verseExists={verseExists} />);
    typeInto(typed);
    await act(async () => undefined);
    expect(screen.queryAllByRole("option").map((r) => r.textContent!.replace(/(Go Live)?(verse|chapter|book)$/, ""))).toEqual(offered);
  });

  it("a verse still being looked up is not offered yet; a verse it holds goes live from its tag", async () => {
    const waiting: ((v: boolean) => void)[] = [];
    const slow = (_b: string, _c: number, v: number) => (v === 1 ? new Promise<boolean>((r) => waiting.push(r)) : Promise.resolve(false));
    const onGoLive = vi.fn();
    render(<Harness initial="" onSelect={() => undefined} onGoLive={onGoLive} verseExists={slow} />);
    typeInto("ps 23:1");
    await act(async () => undefined);
    expect(rows()).toEqual([]);
    await act(async () => waiting.forEach((r) => r(true)));
    expect(rows()).toEqual(["Psalms 23:1Go Liveverse"]);
    fireEvent.click(screen.getByRole("button", { name: "Go Live" }));
    expect(onGoLive).toHaveBeenCalledWith("Psalms 23:1");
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

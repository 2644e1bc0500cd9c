// Must come first: the reader of React's commits is in place before react-dom loads.
import { recordDrawn, type DrawnComponent } from "./test/commits";
import "fake-indexeddb/auto";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { ConfirmProvider } from "../core/ConfirmProvider";
import { NoteModal, SongStudio } from "../library/editors";

afterEach(cleanup);

const where = (d: DrawnComponent) => `${d.name} in ${d.elements.map((e) => `${e.tagName.toLowerCase()}.${String(e.className).split(" ")[0]}`).join(", ")}`;

/** What each change draws: the components whose every element lies inside one of `regions`. */
async function drawnPerChange(changes: (() => void)[], regions: string) {
  const perChange: DrawnComponent[][] = [];
  for (const change of changes) {
    const rec = recordDrawn();
    await act(async () => change());
    rec.stop();
    perChange.push(rec.drawn.filter((d) => d.elements.length > 0 && d.elements.every((e) => !!e.closest(regions))));
  }
  return perChange;
}

const verse = (i: number) => `Verse ${i} sings of the morning light\nAnd every heart is lifted up\nThe day begins in grace again\nWe walk together in the light`;
const song = Array.from({ length: 6 }, (_, i) => verse(i + 1)).join("\n\n\n");

// The song editor holds a song of six slides and a title. A key in the lyrics draws the text area
// and the one card of the deck whose slide it changed, never the fields, the toolbar, the head
// or the foot; a key in the title draws the fields alone.
test("a key typed into the song editor draws only the part it changes", async () => {
  const view = render(
    <ConfirmProvider>
      <SongStudio open editSong={null} onSave={() => {}} onClose={() => {}} />
    </ConfirmProvider>,
  );
  const lyrics = view.getByLabelText("Lyrics") as HTMLTextAreaElement;
  const title = view.getByPlaceholderText("Song title") as HTMLInputElement;
  await act(async () => void fireEvent.change(lyrics, { target: { value: song } }));
  await act(async () => void fireEvent.change(title, { target: { value: "M" } }));
  const typed = " And grace";
  const lyricKeys = [...typed].map((_, i) => () => void fireEvent.change(lyrics, { target: { value: song + typed.slice(0, i + 1) } }));
  const around = ".kivo-studio-meta, .kivo-editor-toolbar, .kivo-editor-top, .kivo-editor-foot";
  expect((await drawnPerChange(lyricKeys, around)).flat().map(where)).toEqual([]);
  const cards = await drawnPerChange(lyricKeys.slice(0, 3).map((_, i) => () => void fireEvent.change(lyrics, { target: { value: song + typed + "x".repeat(i + 1) } })), ".kivo-cv-card");
  // Each key draws the last card alone (the card of the slide typed into).
  for (const drawn of cards) expect(drawn.filter((d) => d.name === "SlideCard").flatMap((d) => d.elements.map((e) => e.closest(".kivo-cv-card")?.getAttribute("data-deck-slide")))).toEqual(["5"]);
  expect(view.getByText("Slide 6 of 6")).toBeTruthy();

  const titleKeys = [..."orning"].map((_, i) => () => void fireEvent.change(title, { target: { value: "M" + "orning".slice(0, i + 1) } }));
  expect((await drawnPerChange(titleKeys, ".kivo-studio-text, .kivo-studio-deck, .kivo-editor-top, .kivo-editor-foot")).flat().map(where)).toEqual([]);
  expect(title.value).toBe("Morning");
});

// A key typed into the note draws its metrics and nothing else of the dialog.
test("a key typed into the note editor draws only its metrics", async () => {
  const view = render(
    <ConfirmProvider>
      <NoteModal open editNote={null} onSave={() => {}} onClose={() => {}} projector={{ getProjectorSettings: async () => null, saveProjectorSettings: async () => {} }} />
    </ConfirmProvider>,
  );
  const area = view.getByLabelText("Note content") as HTMLDivElement;
  await act(async () => {
    area.innerHTML = "<p>Welcome everyone</p>";
    fireEvent.input(area);
  });
  // The toolbar reads the new text's format at the next frame: that frame passes before the keys
  // are counted (on a busy machine it came during the first of them).
  await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
  const words = ["and", "the", "notices"];
  const keys = words.map((w) => () => {
    area.lastElementChild!.append(` ${w}`);
    fireEvent.input(area);
  });
  const perKey = await drawnPerChange(keys, ".kivo-note-modal");
  for (const drawn of perKey) expect(drawn.map(where).filter((d) => !d.startsWith("NoteMetricsView"))).toEqual([]);
  expect(perKey.every((drawn) => drawn.some((d) => d.name === "NoteMetricsView"))).toBe(true);
});

// The Bible card: the Book, Chapter and Verse tabs (a strip that also swipes), the book list with
// its search, the chapter grid, and the chapter's verses with a verse box and GO.
import { PHONE_BOOKS, chaptersForBook } from "./bible";
import { $, el, scrollWithin } from "./dom";
import type { PhoneSession } from "./session";

const BIBLE_TABS = ["book", "chapter", "verse"] as const;
export type BibleTab = (typeof BIBLE_TABS)[number];

export interface BibleView {
  renderBooks(): void;
  switchTab(tab: BibleTab, loadVerses?: boolean): void;
}

export function mountBible(session: PhoneSession): BibleView {
  let tab: BibleTab = "book";
  let panelsProgrammatic = false;
  /** What the verse list was last drawn for. */
  let versesSignature = "";
  const bible = () => session.state.bible;

  function renderBooks() {
    const q = $<HTMLInputElement>("book-search").value.trim().toLowerCase();
    const selected = bible().book;
    $("book-list").replaceChildren(
      ...PHONE_BOOKS.filter((b) => !q || b.toLowerCase().includes(q)).map((name) => {
        const b = el("button", `book-item${name === selected ? " selected" : ""}`, name);
        b.type = "button";
        b.addEventListener("click", () => {
          session.selectBook(name);
          switchTab("chapter");
        });
        return b;
      }),
    );
  }

  function renderChapters() {
    const { book, chapter } = bible();
    const n = chaptersForBook(book);
    const grid = $("chapter-grid");
    grid.replaceChildren();
    for (let c = 1; c <= n; c++) {
      const b = el("button", `chapter-item${c === chapter ? " selected" : ""}`, String(c));
      b.type = "button";
      b.addEventListener("click", () => {
        session.selectChapter(c);
        switchTab("verse", false);
        session.requestVerses();
      });
      grid.append(b);
    }
  }

  const markTabs = () => {
    for (const b of document.querySelectorAll<HTMLElement>(".bible-tab")) b.classList.toggle("active", b.dataset.tab === tab);
  };
  const wantsVerses = () => tab === "verse" && bible().verses.length === 0 && !bible().loading;

  function switchTab(next: BibleTab, loadVerses = true) {
    tab = next;
    markTabs();
    const strip = $("bible-panels");
    panelsProgrammatic = true;
    strip.scrollTo({ left: BIBLE_TABS.indexOf(next) * strip.clientWidth, behavior: "smooth" });
    setTimeout(() => (panelsProgrammatic = false), 420);
    if (loadVerses && wantsVerses()) session.requestVerses();
  }

  function showVerseNotice() {
    const notice = bible().notice;
    if (!notice) return;
    const box = el("div", "spinner-box");
    if (notice.spinner) box.append(el("div", "spinner"));
    box.append(el("div", "", notice.text));
    if (notice.retry) {
      const b = el("button", "retry-button", "RETRY");
      b.type = "button";
      b.addEventListener("click", () => session.requestVerses());
      box.append(b);
    }
    $("verse-list").replaceChildren(box);
  }

  function showVerseBox() {
    const box = $<HTMLInputElement>("verse-input");
    if (document.activeElement !== box) box.value = String(bible().verse);
  }

  function markSelectedVerse(): HTMLElement | null {
    let row: HTMLElement | null = null;
    const selected = bible().verse;
    for (const r of document.querySelectorAll<HTMLElement>("#verse-list .verse-row")) {
      const on = Number(r.dataset.verse) === selected;
      r.classList.toggle("selected", on);
      if (on) row = r;
    }
    return row;
  }

  function renderVerses() {
    showVerseBox();
    const { book, chapter, verse, verses, loading } = bible();
    const list = $("verse-list");
    const sig = [session.state.versions.selected, book, chapter, verses.length, verses[0]?.verse ?? "", verses.at(-1)?.verse ?? ""].join("|");
    if (sig === versesSignature && list.querySelector(".verse-row")) {
      const shown = list.querySelector<HTMLElement>(".verse-row.selected");
      if (Number(shown?.dataset.verse) !== verse) {
        const row = markSelectedVerse();
        if (row) scrollWithin(list, row, "auto");
      }
      return;
    }
    if (loading) return;
    versesSignature = sig;
    if (verses.length === 0) {
      list.replaceChildren(el("div", "empty-box", "No verse text loaded from console.\n\nType a verse number above and tap GO to project it."));
      return;
    }
    list.replaceChildren(
      ...verses.map((v) => {
        const row = el("div", "verse-row");
        row.dataset.verse = String(v.verse);
        const head = el("div", "verse-row-head");
        head.append(el("span", "", `Verse ${v.verse}`));
        const go = el("button", "verse-go-live", "Go Live");
        go.type = "button";
        go.addEventListener("click", (e) => {
          e.stopPropagation();
          session.selectVerse(v.verse, v.text, true);
          markSelectedVerse();
          goLive();
        });
        head.append(go);
        row.append(head, el("div", "verse-text", v.text));
        row.addEventListener("click", () => {
          session.selectVerse(v.verse, v.text, true);
          markSelectedVerse();
        });
        return row;
      }),
    );
    markSelectedVerse();
    setTimeout(() => {
      const row = list.querySelector<HTMLElement>(".verse-row.selected");
      if (row) scrollWithin(list, row, "auto");
    }, 50);
  }

  function goLive() {
    if (!session.connected) return;
    session.goLiveScripture();
    renderVerses();
  }

  function applyManualVerse() {
    const n = Number.parseInt($<HTMLInputElement>("verse-input").value, 10);
    if (!Number.isFinite(n) || n < 1) return;
    const known = bible().verses.find((v) => v.verse === n);
    session.selectVerse(n, known?.text ?? "", known !== undefined);
    renderVerses();
    markSelectedVerse();
    goLive();
  }

  session.subscribe((topic, state) => {
    switch (topic) {
      case "book":
        versesSignature = "";
        renderBooks();
        renderChapters();
        break;
      case "chapter":
        versesSignature = "";
        renderChapters();
        break;
      case "verse":
        showVerseBox();
        break;
      case "verses":
        renderVerses();
        break;
      case "versesNotice":
        versesSignature = "";
        showVerseNotice();
        break;
      case "desktopVersion":
        // The console's version is now the phone's: the verses shown or about to be are asked again.
        if (tab === "verse" || state.bible.verses.length > 0) session.requestVerses();
        break;
      case "live":
        if (state.live?.kind === "verse") renderVerses();
        break;
    }
  });

  for (const b of document.querySelectorAll<HTMLElement>(".bible-tab")) b.addEventListener("click", () => switchTab(b.dataset.tab as BibleTab));
  $("book-search").addEventListener("input", renderBooks);
  $("verse-go").addEventListener("click", applyManualVerse);
  $("verse-input").addEventListener("keydown", (e) => {
    if (e.key === "Enter") applyManualVerse();
  });
  const strip = $("bible-panels");
  strip.addEventListener("scroll", () => {
    if (panelsProgrammatic || strip.clientWidth === 0) return;
    const swiped = BIBLE_TABS[Math.round(strip.scrollLeft / strip.clientWidth)];
    if (swiped && swiped !== tab) {
      tab = swiped;
      markTabs();
      if (wantsVerses()) session.requestVerses();
    }
  });
  renderBooks();
  renderChapters();
  renderVerses();
  return { renderBooks, switchTab };
}

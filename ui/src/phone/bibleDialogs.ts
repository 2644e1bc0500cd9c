// The Bible's two floating buttons and their dialogs: the version picker (with its search) and the
// Bible search, whose tapped result goes live.
import type { BibleView } from "./bibleView";
import { str } from "./content";
import { $, el } from "./dom";
import type { PhoneSession } from "./session";

type DialogId = "version-modal" | "search-modal";

export function mountBibleDialogs(session: PhoneSession, bible: BibleView) {
  let searchTimer: ReturnType<typeof setTimeout> | undefined;
  const versions = () => session.state.versions;

  function showVersion() {
    $("fab-version-id").textContent = versions().selected;
    renderVersionList();
  }

  function renderVersionList() {
    const q = $<HTMLInputElement>("version-search").value.trim().toLowerCase();
    const list = $("version-list");
    const { selected, versions: offered } = versions();
    const shown = offered.filter((v) => !q || (v.name ?? "").toLowerCase().includes(q) || v.id.toLowerCase().includes(q));
    if (shown.length === 0) {
      list.replaceChildren(el("div", "empty-box", "No translations found"));
      return;
    }
    list.replaceChildren(
      ...shown.map((v) => {
        const b = el("button", `version-item${v.id === selected ? " active" : ""}`);
        b.type = "button";
        b.dataset.version = v.id;
        b.append(el("span", "", v.name || v.id));
        if (v.id === selected) b.append(el("span", "", "✓"));
        b.addEventListener("click", () => pickVersion(v.id));
        return b;
      }),
    );
  }

  function pickVersion(id: string) {
    session.pickVersion(id);
    bible.renderBooks();
    bible.switchTab("book");
    closeModal("version-modal");
  }

  function runSearch() {
    const q = $<HTMLInputElement>("bible-search-input").value.trim();
    const results = $("search-results");
    if (q.length < 2) {
      results.replaceChildren(el("div", "hint", "Type to search scripture..."));
      return;
    }
    results.replaceChildren(el("div", "hint", "Searching..."));
    session.search(q);
  }

  function renderSearchResults(items: Record<string, unknown>[]) {
    const results = $("search-results");
    if (items.length === 0) {
      results.replaceChildren(el("div", "hint", "No results found"));
      return;
    }
    results.replaceChildren(
      ...items.map((r) => {
        const card = el("button", "result-card");
        card.type = "button";
        const version = str(r.version) || str(r.translation) || versions().selected;
        card.append(el("div", "result-ref", `${str(r.book)} ${str(r.chapter)}:${str(r.verse)} (${version})`), el("div", "result-text", str(r.text)));
        card.addEventListener("click", () => {
          if (session.goLiveResult(r)) closeModal("search-modal");
        });
        return card;
      }),
    );
  }

  function openModal(id: DialogId) {
    $(id).classList.remove("hidden");
    if (id === "version-modal") {
      const box = $<HTMLInputElement>("version-search");
      box.value = "";
      renderVersionList();
      setTimeout(() => box.focus(), 50);
    } else {
      const box = $<HTMLInputElement>("bible-search-input");
      box.focus();
      box.select();
    }
  }

  function closeModal(id: DialogId) {
    $(id).classList.add("hidden");
    if (id === "search-modal") clearTimeout(searchTimer);
  }

  session.subscribe((topic, state) => {
    if (topic === "versions") showVersion();
    else if (topic === "search") renderSearchResults(state.searchResults);
  });

  for (const id of ["version-modal", "search-modal"] as const) {
    const modal = $(id);
    modal.addEventListener("click", (e) => {
      if (e.target === modal) closeModal(id);
    });
    modal.querySelector("[data-close]")!.addEventListener("click", () => closeModal(id));
  }
  $("fab-version").addEventListener("click", () => openModal("version-modal"));
  $("fab-search").addEventListener("click", () => openModal("search-modal"));
  $("version-search").addEventListener("input", renderVersionList);
  $("bible-search-input").addEventListener("input", () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(runSearch, 300);
  });
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    closeModal("version-modal");
    closeModal("search-modal");
  });
  showVersion();
}

// The page's frame: the four sections side by side (Bible, Lyrics, Slides, Notes), moved by the
// bottom bar or by swiping; the Bible's floating buttons on the Bible section only; the header and bar
// heights the sections are laid out with. A section's list is asked for the first time it shows, and
// again each time the phone pairs.
import type { ListKind } from "./content";
import { $ } from "./dom";
import type { PhoneSession } from "./session";

const SECTIONS = ["bible", "lyrics", "slides", "notes"] as const;
type Section = (typeof SECTIONS)[number];

/** What each section holds: the list it asks for, and whether the Bible's floating buttons show on it. */
const SECTION_ROWS: Readonly<Record<Section, { list?: ListKind; fabs?: boolean }>> = {
  bible: { fabs: true },
  lyrics: { list: "songs" },
  slides: { list: "presentations" },
  notes: { list: "notes" },
};

export function mountPager(session: PhoneSession) {
  let current: Section = "bible";
  let programmatic = false;
  let settleTimer: ReturnType<typeof setTimeout> | undefined;

  function scrollSectionsTo(index: number, animate: boolean) {
    const pager = $("sections");
    if (pager.clientWidth === 0) return;
    const target = (pager.children[index] as HTMLElement).offsetLeft;
    clearTimeout(settleTimer);
    if (!animate) {
      pager.style.scrollBehavior = "auto";
      pager.scrollLeft = target;
      pager.style.scrollBehavior = "";
      return;
    }
    programmatic = true;
    pager.style.scrollSnapType = "none";
    pager.scrollTo({ left: target, behavior: "smooth" });
    settleTimer = setTimeout(() => {
      if (Math.abs(pager.scrollLeft - target) > 1) {
        pager.style.scrollBehavior = "auto";
        pager.scrollLeft = target;
        pager.style.scrollBehavior = "";
      }
      pager.style.scrollSnapType = "";
      programmatic = false;
    }, 420);
  }

  const showFabs = (section: Section) => $("fabs").classList.toggle("hidden", !SECTION_ROWS[section].fabs);

  function makeCurrent(section: Section) {
    current = section;
    for (const b of document.querySelectorAll<HTMLElement>("[data-nav]")) b.classList.toggle("active", b.dataset.nav === section);
    showFabs(section);
    const kind = SECTION_ROWS[section].list;
    if (kind && !session.state[kind].loaded) session.requestList(kind);
  }

  function switchSection(section: Section) {
    if (section !== current) makeCurrent(section);
    scrollSectionsTo(SECTIONS.indexOf(section), true);
  }

  session.subscribe((topic) => {
    if (topic !== "paired") return;
    const kind = SECTION_ROWS[current].list;
    if (kind) session.requestList(kind);
  });

  showFabs(current);
  for (const b of document.querySelectorAll<HTMLElement>("[data-nav]")) b.addEventListener("click", () => switchSection(b.dataset.nav as Section));
  const pager = $("sections");
  pager.addEventListener("scroll", () => {
    if (programmatic || pager.clientWidth === 0) return;
    const section = SECTIONS[Math.round(pager.scrollLeft / pager.clientWidth)];
    if (section && section !== current) makeCurrent(section);
  });

  // The header and bottom bar heights, for the sections' layout.
  const syncChromeMetrics = () => {
    const root = document.documentElement.style;
    const h = Math.round($("app-header").getBoundingClientRect().height);
    const n = Math.round($("bottom-nav").getBoundingClientRect().height);
    if (h > 0) root.setProperty("--header-h", `${h}px`);
    if (n > 0) root.setProperty("--nav-h", `${n}px`);
  };
  syncChromeMetrics();
  document.fonts?.ready.then(syncChromeMetrics).catch(() => {});
  if (typeof ResizeObserver !== "undefined") {
    const ro = new ResizeObserver(syncChromeMetrics);
    ro.observe($("app-header"));
    ro.observe($("bottom-nav"));
  }
  let t: ReturnType<typeof setTimeout> | undefined;
  const settle = () => {
    clearTimeout(t);
    t = setTimeout(() => {
      syncChromeMetrics();
      scrollSectionsTo(SECTIONS.indexOf(current), false);
    }, 120);
  };
  window.addEventListener("resize", settle);
  window.addEventListener("orientationchange", settle);
}

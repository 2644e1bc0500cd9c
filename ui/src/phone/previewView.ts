// The live preview card (what the audience sees, as the console reports it) and the control buttons
// under it. The card folds away and remembers that it did.
import { displayRichText } from "../core/richText";
import { $, el } from "./dom";
import { pictureAddress, type LiveView } from "./live";
import type { PhoneSession } from "./session";
import { readStored, writeStored } from "./storage";

const COLLAPSED_KEY = "kivo_preview_collapsed";

function setPreviewMedia(url: string | null, token: string | null) {
  const area = $("preview-media");
  const address = url ? pictureAddress(url, location.origin, token) : null;
  if (!address) {
    area.replaceChildren();
    area.classList.add("hidden");
    return;
  }
  let img = area.querySelector<HTMLImageElement>("img.slide-img");
  if (!img) {
    img = el("img", "slide-img");
    img.alt = "Live slide";
    area.replaceChildren(img);
  }
  if (img.getAttribute("src") !== address) img.setAttribute("src", address);
  area.classList.remove("hidden");
}

function showLive(view: LiveView, token: string | null) {
  setPreviewMedia(view.image, token);
  $("preview-title").textContent = view.title;
  const text = $("preview-text");
  text.classList.toggle("hidden", view.text === null);
  if (view.text?.as === "html") text.innerHTML = displayRichText(view.text.value);
  else text.textContent = view.text?.value ?? "";
  $("preview-pill").classList.toggle("hidden", view.pill === null);
  if (view.pill) {
    $("preview-icon").textContent = view.pill.icon;
    $("preview-label").textContent = view.pill.label;
  }
  $("blackout-overlay").classList.toggle("hidden", !view.blackout);
  $("ctl-clear").classList.toggle("active-blue", view.clearOn);
  $("ctl-black").classList.toggle("active-white", view.blackOn);
  $("ctl-voice").classList.toggle("active-red", view.voiceOn);
  $("live-badge").classList.toggle("hidden", !view.badge);
}

export function mountPreview(session: PhoneSession) {
  session.subscribe((topic, state) => {
    if (topic === "live" && state.live) showLive(state.live, state.token);
  });

  const card = $("preview-card");
  const collapse = (on: boolean) => {
    card.classList.toggle("collapsed", on);
    writeStored(COLLAPSED_KEY, on ? "true" : "false");
  };
  $("preview-collapse").addEventListener("click", (e) => {
    e.stopPropagation();
    collapse(!card.classList.contains("collapsed"));
  });
  card.addEventListener("click", () => {
    if (card.classList.contains("collapsed")) collapse(false);
  });
  if (readStored(COLLAPSED_KEY) === "true") card.classList.add("collapsed");
  for (const b of document.querySelectorAll<HTMLButtonElement>("[data-command]")) {
    b.addEventListener("click", () => session.control(b.dataset.command!));
  }
}

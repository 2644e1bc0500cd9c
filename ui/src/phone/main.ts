// The phone remote: pairing, the live preview and controls, the Bible browser and the song, note
// and presentation lists. One session talks to the console through the remote server's socket; each
// section of the page is a view that hears the session's changes.
import "./fonts.css";
import "./phone.css";
import logoUrl from "../../public/icon.png";
import { mountBibleDialogs } from "./bibleDialogs";
import { mountBible } from "./bibleView";
import { mountLists } from "./listsView";
import { mountPager } from "./pagerView";
import { mountPairing } from "./pairingView";
import { mountPreview } from "./previewView";
import { PhoneSession } from "./session";

function start() {
  for (const img of document.querySelectorAll<HTMLImageElement>("img[data-logo]")) img.src = logoUrl;
  const session = new PhoneSession({ deviceName: `Web Remote ${navigator.platform || ""}`.trimEnd() });
  const pairing = mountPairing(session);
  mountPreview(session);
  const bible = mountBible(session);
  mountBibleDialogs(session, bible);
  mountLists(session);
  mountPager(session);
  session.start();
  pairing.pairFromAddress();
}

if (document.readyState === "complete") start();
else window.addEventListener("load", start);

// The console's teleprompter panel on a live model of its own (in-memory services): the browser
// test watches it advance a live song by itself and hold while the operator scrolls.
import { createRoot } from "react-dom/client";
import { createLiveModel } from "../../../src/live";
import { makeServices } from "../../../src/live/test/fixture";
import { TeleprompterPanel } from "../../../src/output/teleprompter/TeleprompterPanel";

declare global {
  interface Window {
    __tp?: unknown;
  }
}

async function start() {
  const model = createLiveModel(makeServices());
  await model.loadSettings();
  const style = model.getSnapshot().projectorStyle;
  model.setSettings({
    projectorStyle: { ...style, songStyle: { ...style.songStyle, teleprompter: { ...style.songStyle?.teleprompter, enabled: true, autoScroll: true, secondsPerLyric: 1, transitionSpeed: 200 } } },
  });
  await model.quickLive("songs", "s1", 0);
  await model.idle();
  createRoot(document.getElementById("root")!).render(<TeleprompterPanel model={model} />);
  window.__tp = { model, ready: true };
}

void start();

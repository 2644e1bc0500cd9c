// A console page with only the live model, on the in-memory services: the browser test drives it
// through the test host and counts what it publishes.
import { createRoot } from "react-dom/client";
import {
  attachConsoleKeyboard,
  createLiveModel,
  phoneCommandHandlers,
  useLiveState,
  type LiveModel,
  type ProjectionSyncState,
} from "../../../src/live";
import { makeServices } from "../../../src/live/test/fixture";
import { MemoryPublisher } from "../../../src/live/test/services";
import { getHost } from "../../../src/bridge";

declare global {
  interface Window {
    __live?: unknown;
  }
}

/** Keeps every state and hands each to the core as an event, in order. */
class ForwardingPublisher extends MemoryPublisher {
  syncState(state: ProjectionSyncState) {
    super.syncState(state);
    const seq = this.states.length;
    void getHost()?.emit("live_test_state", {
      seq,
      liveItem: state.liveItem,
      liveSlide: state.liveSlide,
      isBlackout: state.isBlackout,
      isClear: state.isClear,
      previewItem: state.previewItem,
    });
  }
}

function LiveView({ model }: { model: LiveModel }) {
  const s = useLiveState(model);
  return (
    <div>
      <span id="live-item">{s.liveItem}</span>
      <span id="live-slide">{s.liveSlide}</span>
      <span id="flags">{`${s.isBlackout ? "B" : "-"}${s.isClear ? "C" : "-"}`}</span>
      <input id="field" aria-label="field" />
    </div>
  );
}

async function start() {
  const services = makeServices();
  const publisher = new ForwardingPublisher();
  services.publisher = publisher;
  const model = createLiveModel({ ...services, publisher });
  let notifications = 0;
  model.subscribe(() => notifications++);
  attachConsoleKeyboard(model, window);
  createRoot(document.getElementById("root")!).render(<LiveView model={model} />);
  await model.loadSettings();
  await model.idle();
  window.__live = {
    model,
    services,
    publisher,
    phone: phoneCommandHandlers(model, { uploadDir: "/tmp/uploads" }),
    notifications: () => notifications,
    ready: true,
  };
}

void start();

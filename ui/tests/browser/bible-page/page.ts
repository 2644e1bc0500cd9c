// A bare page for the browser tests: the page's command bridge and the Bible service, nothing else.
import { ensureBridge } from "../../../src/bridge";
import { BibleService } from "../../../src/bible/bibleService";

declare global {
  interface Window {
    __bible?: BibleService;
    __bibleCalls?: string[];
  }
}

const bridge = ensureBridge();
if (bridge) {
  // Record the channels the service invokes, so a test can count native calls.
  const calls: string[] = [];
  const invoke = bridge.invoke.bind(bridge);
  bridge.invoke = (channel: string, ...args: unknown[]) => {
    calls.push(channel);
    return invoke(channel, ...args);
  };
  window.__bibleCalls = calls;
}
window.__bible = new BibleService();

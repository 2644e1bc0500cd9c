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
  // Record the Bible commands the service calls, so a test can count native calls.
  const calls: string[] = [];
  const commands = bridge as unknown as Record<string, (...args: unknown[]) => unknown>;
  for (const name of Object.keys(commands).filter((k) => k.startsWith("bible_"))) {
    const run = commands[name];
    commands[name] = (...args: unknown[]) => {
      calls.push(name);
      return run(...args);
    };
  }
  window.__bibleCalls = calls;
}
window.__bible = new BibleService();

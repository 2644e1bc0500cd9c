// A bare page for the browser tests: the command bridge, the browser-side database and the
// console's session files, nothing else.
import { ensureBridge } from "../../../src/bridge";
import { getKivoDB, SESSION_STORE_NAMES } from "../../../src/content/db";
import { createSessionFiles, hostDialogs } from "../../../src/console/session";

declare global {
  interface Window {
    __session?: ReturnType<typeof createSessionFiles>;
    __kivo?: { getKivoDB: typeof getKivoDB; stores: readonly string[] };
  }
}

const bridge = ensureBridge();
if (bridge) {
  window.__session = createSessionFiles(bridge, {
    dialogs: hostDialogs() ?? { save: async () => null, open: async () => null },
    confirm: () => false,
  });
}
window.__kivo = { getKivoDB, stores: SESSION_STORE_NAMES };

// A web page's tab: the page runs in the main monitor, the panel says so.
import { Globe } from "lucide-react";
import type { LibraryFaces } from "./face";

export const browser: LibraryFaces = {
  tab: { label: "Browser", short: "Browser", icon: Globe, place: 9 },
  notice: () => (
    <div className="kivo-lib-notice">
      <Globe size={28} />
      <strong>Browser Mode Active</strong>
      <span>The Kivo Secure Browser is active in the main monitor.</span>
      <span>Use the top-right button to Go Live.</span>
    </div>
  ),
};

// A full-screen editor covers the page: while one is open the body carries `data-kivo-covered`, so
// that the page can stop drawing what lies beneath it. Without that, every key typed into an editor
// repaints the console under the editor's dimmed backdrop (its live previews, their text shadows)
// wherever the key's redraw falls, which costs several times the key itself.
import { useEffect } from "react";

let covering = 0;

export function useCoverPage(open: boolean): void {
  useEffect(() => {
    if (!open || typeof document === "undefined") return;
    covering += 1;
    document.body.setAttribute("data-kivo-covered", "");
    return () => {
      covering -= 1;
      if (covering === 0) document.body.removeAttribute("data-kivo-covered");
    };
  }, [open]);
}

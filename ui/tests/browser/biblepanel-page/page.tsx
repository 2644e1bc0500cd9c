// A bare page for the browser tests: the Bible library tab and the Bible store on the real core.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { ensureBridge } from "../../../src/bridge";
import { BibleLibraryTab } from "../../../src/bible/panels";
import { BibleStoreView } from "../../../src/bible/store";

declare global {
  interface Window {
    __staged?: { kind: string; id: string; verse: number }[];
  }
}

ensureBridge();
window.__staged = [];

function App() {
  const [version, setVersion] = useState("");
  return (
    <div style={{ display: "flex" }}>
      <div data-panel="left" style={{ width: 320 }}>
        <BibleLibraryTab
          selectedVersion={version}
          onVersionChange={setVersion}
          onSelectContext={(c) => window.__staged!.push({ kind: "context", id: c, verse: 0 })}
          onSelectItem={(id, verse) => window.__staged!.push({ kind: "preview", id, verse })}
          onQuickLive={(_tab, id, verse) => window.__staged!.push({ kind: "live", id, verse })}
          onOpenStyleSettings={() => {}}
        />
      </div>
      <BibleStoreView />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<App />);

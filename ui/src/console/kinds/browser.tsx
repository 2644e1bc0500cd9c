// A web page in preview: an invitation to put it live, where it runs natively.
import { KINDS, ofKind } from "../../content/kinds";
import type { ConsoleFaces } from "./face";
import { fill } from "../monitorParts";

export const browser: ConsoleFaces = {
  preview: ({ content, item, onGoLive }) => (
    <div className="kivo-browser-preview" style={{ ...fill, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 8, background: "rgba(0,0,0,0.55)", textAlign: "center", padding: 16 }}>
      <strong>Browser Preview</strong>
      <span style={{ fontSize: 11, opacity: 0.7 }}>Push to Live to enable native acceleration and interaction.</span>
      <span className="kivo-browser-preview-url" style={{ fontSize: 10, opacity: 0.5 }}>{ofKind(content, KINDS.browser)?.url || item.replace(/^browser:/, "") || "about:blank"}</span>
      <button type="button" className="kivo-live-bar-btn kivo-go-live" onClick={onGoLive}>Go Live Now</button>
    </div>
  ),
};

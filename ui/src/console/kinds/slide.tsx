// A presentation's page in preview: its picture, or its video tagged as a video slide.
import { PresentationSlide } from "../../output/render/MediaContent";
import { KINDS, ofKind } from "../../content/kinds";
import type { ConsoleFaces } from "./face";
import { fill } from "../monitorParts";

export const slide: ConsoleFaces = {
  preview: ({ content }) => {
    // The row draws with this face only a record that carries its page's picture or video.
    const page = ofKind(content, KINDS.slide);
    if (!page) return null;
    return page.slideType === "video" || page.videoUrl ? (
      <div style={fill}>
        <PresentationSlide content={page} logTag="[PreviewPanel]" />
        <span className="kivo-slide-tag" style={{ position: "absolute", left: 8, bottom: 8, fontSize: 10, background: "rgba(0,0,0,0.6)", padding: "2px 6px", borderRadius: 3 }}>Video Slide</span>
      </div>
    ) : (
      <PresentationSlide content={page} logTag="[PreviewPanel]" />
    );
  },
};

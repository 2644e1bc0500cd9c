// Live media on the phone: a picture shows itself, a video says it is playing.
import type { MediaContent, MediaPlayerContent } from "../../content/records";
import { isVideo, type PhoneCard } from "./card";

export const media: PhoneCard<MediaContent | MediaPlayerContent> = {
  kind: "media",
  image: (content) => (isVideo(content) ? null : content.mediaUrl || null),
  fill(view, content) {
    view.title = content.mediaItem?.name || "Media Asset";
    view.text = isVideo(content) ? { as: "plain", value: "🎥 Video Projection Active" } : null;
    view.pill = { label: "MEDIA", icon: "▶" };
  },
};

// Live media on the phone: a picture shows itself, a video says it is playing.
import { str } from "../content";
import { isVideo, rec, type PhoneCard } from "./card";

export const media: PhoneCard = {
  kind: "media",
  image: (content) => (isVideo(content) ? null : str(content.mediaUrl) || null),
  fill(view, content) {
    const item = rec(content.mediaItem) ?? {};
    view.title = str(item.name) || "Media Asset";
    view.text = isVideo(content) ? { as: "plain", value: "🎥 Video Projection Active" } : null;
    view.pill = { label: "MEDIA", icon: "▶" };
  },
};

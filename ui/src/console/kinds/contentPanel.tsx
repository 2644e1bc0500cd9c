// The item panel of a kind the library's content view draws (a song's lyrics, a note's
// paragraphs, a presentation's slides), with the live item marked.
import { ContentView } from "../../library/panels";
import { useLiveFields } from "../../live/useLive";
import type { ItemPanelProps } from "./face";

const FIELDS = ["previewSlide", "previewItem", "liveItem", "liveTab", "liveSlide", "isProjecting"] as const;

export function ContentItemPanel({ model, kind, context, onManualActivity }: ItemPanelProps) {
  const s = useLiveFields(model, FIELDS);
  return (
    <div data-kind={kind} style={{ height: "100%" }} onPointerDownCapture={onManualActivity}>
      <ContentView
        activeTab={kind}
        contextId={context}
        currentSlide={s.previewSlide}
        liveItem={s.liveItem}
        liveTab={s.liveTab}
        liveSlide={s.liveSlide}
        isProjecting={s.isProjecting}
        selectedItemId={s.previewItem}
        onSelectItem={(id, slide) => void model.selectPreviewItem(id, slide)}
        onQuickLive={(tab, id, slide, loop) => void model.quickLive(tab, id, slide ?? 0, loop ?? false)}
      />
    </div>
  );
}

// What the console's hosted panels call back: the operator acted (the voice features hold back),
// and the Bible's selections, live items, version and translation.
import { useCallback } from "react";
import type { LiveModel } from "../live/model";

/** The operator acted in a panel: the voice features hold back for a while. */
export function markManualInteraction(model: LiveModel): void {
  model.lastManualInteraction = model.now();
}

export function useBibleCallbacks(model: LiveModel) {
  const onSelectItem = useCallback((id: string, verse: number) => void model.selectPreviewItem(id, verse), [model]);
  const onQuickLive = useCallback((tab: string, id: string, verse: number) => void model.quickLive(tab, id, verse), [model]);
  const onVersionChange = useCallback(
    (id: string) => model.setSettings({ appSettings: { ...model.getSnapshot().appSettings, selectedBibleVersion: id } }),
    [model],
  );
  const onTranslationSwitch = useCallback((id: string) => void model.switchTranslation(id), [model]);
  return { onSelectItem, onQuickLive, onVersionChange, onTranslationSwitch };
}

/** The console's selection of a library context and its opening of the style settings. */
export function useLibraryCallbacks(model: LiveModel, store: { openStyle(section: string, subTab: string): void }) {
  const onSelectContext = useCallback((context: string) => model.setContext(context), [model]);
  const onOpenStyleSettings = useCallback((section: string, subTab?: string) => store.openStyle(section, subTab ?? "settings"), [store]);
  return { onSelectContext, onOpenStyleSettings };
}

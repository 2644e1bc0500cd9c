// The dialogs and overlays the console opens, each driven by its flag in the console store.
import type { LiveModel } from "../live/model";
import { Toaster } from "../core/Toaster";
import { ProgressOverlay } from "../core/ProgressOverlay";
import { useLiveState } from "../live/useLive";
import { useConsoleState, type ConsoleStore } from "./consoleState";
import { AboutDialog, OnboardingTour } from "./Tour";

export interface ConsoleDialogsProps {
  model: LiveModel;
  store: ConsoleStore;
  /** Records the tour as completed (settings service). */
  onTourCompleted(): void;
}

export function ConsoleDialogs({ model, store, onTourCompleted }: ConsoleDialogsProps) {
  const c = useConsoleState(store);
  const s = useLiveState(model);
  return (
    <>
      <OnboardingTour
        open={c.dialogs.tour}
        onClose={() => { onTourCompleted(); store.setDialog("tour", false); }}
        onFinish={() => { onTourCompleted(); store.setDialog("remote", true); }}
      />
      <AboutDialog open={c.dialogs.about} onClose={() => store.setDialog("about", false)} themeId={s.themeId} />
      <Toaster position="bottom-right" richColors />
      <ProgressOverlay />
    </>
  );
}

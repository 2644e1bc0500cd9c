// The audience window's screen as it last said it (its size in CSS pixels): the live monitor draws
// the audience's picture at this shape and scale, so that a line wraps and a picture is cropped
// there as on the audience.
import { useSyncExternalStore } from "react";
import { DEFAULT_SCREEN, type ScreenSize } from "../output/protocol";

export class AudienceScreen {
  private size: ScreenSize = DEFAULT_SCREEN;
  private listeners = new Set<() => void>();

  get(): ScreenSize {
    return this.size;
  }
  set(size: ScreenSize): void {
    if (size.width === this.size.width && size.height === this.size.height) return;
    this.size = { width: size.width, height: size.height };
    for (const l of [...this.listeners]) l();
  }
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

/** The console page's one record. */
export const audienceScreen = new AudienceScreen();

export function useAudienceScreen(source: AudienceScreen = audienceScreen): ScreenSize {
  return useSyncExternalStore(
    (cb) => source.subscribe(cb),
    () => source.get(),
    () => source.get(),
  );
}

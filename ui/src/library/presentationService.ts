// The presentation library as the console uses it today: no presentations are kept yet, so the
// lists are empty; the missing-engine hook is called when a conversion finds no office converter.
export interface PresentationSummary {
  id: string;
  name: string;
  slideCount: number;
}

export interface PresentationSlideRecord {
  slideIndex: number;
  html?: string;
  type?: string;
  videoUrl?: string;
  videoTitle?: string;
}

export class PresentationService {
  /** Set by the console; called when a conversion finds no office converter installed. */
  onMissingEngine: (() => void) | null = null;

  async getAllPresentations(): Promise<PresentationSummary[]> {
    return [];
  }

  async getSlides(_presentationId: string): Promise<PresentationSlideRecord[]> {
    return [];
  }

  /** Reports a conversion that failed for want of the converter. */
  notifyMissingEngine(): void {
    this.onMissingEngine?.();
  }
}

/** The page's one presentation service. */
export const presentationService = new PresentationService();

// The records the pages keep in their database and pass between services: one definition each.
// Records of older builds may lack fields, so every field beyond the identity is read with care.
export type MediaType = "image" | "video" | "audio" | "presentation";

export interface Song {
  id: string;
  title: string;
  artist?: string;
  category?: string;
  /** One text per slide (older records may hold one text). */
  lyrics: string[] | string;
  timestamp?: number;
  [field: string]: unknown;
}

export interface Note {
  id: string;
  title: string;
  content: string;
  timestamp?: number;
  updatedAt?: number;
  fontSize?: number;
  [field: string]: unknown;
}

export interface Bookmark {
  id: string;
  tab: string;
  contentId?: string;
  slide?: number;
  title?: string;
  subtitle?: string;
  previewText?: string;
  timestamp?: number;
  order?: number;
  [field: string]: unknown;
}

export interface Presentation {
  id: string;
  name: string;
  slideCount: number;
  timestamp?: number;
  type?: string;
  thumbnail?: string;
  autoSlideInterval?: number;
  autoSlideLoop?: boolean;
  [field: string]: unknown;
}

export interface PresentationSlide {
  presentationId: string;
  slideIndex: number;
  html?: string;
  type?: string;
  videoUrl?: string;
  videoTitle?: string;
  duration?: number;
  [field: string]: unknown;
}

export interface MediaItem {
  id: string;
  name: string;
  type: MediaType | string;
  url: string;
  category: string;
  fileSize: number;
  format: string;
  timestamp: number;
  folderPath?: string;
  duration?: string;
  thumbnail?: string;
  order?: number;
  /** Put on the screens from a phone. */
  isMobileProjected?: boolean;
}

// A file of the media library as its records keep it.
export type MediaType = "image" | "video" | "audio" | "presentation";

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
  /** The cover art of an audio file, as older records carry it. */
  coverArt?: string;
  order?: number;
  /** Put on the screens from a phone. */
  isMobileProjected?: boolean;
}

// The renderers draw background videos with the media library's element (posters, stall recovery).
export { BackgroundVideo, releaseMediaElement, RETRY_DELAYS_MS, STALL_MS } from "../../media/BackgroundVideo";
export type { BackgroundVideoProps } from "../../media/BackgroundVideo";

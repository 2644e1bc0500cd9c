// The renderers use the media library's background video: a looping, muted video that shows its
// poster until the first frame plays and recovers by itself when its load stalls.
export { BackgroundVideo, releaseMediaElement, RETRY_DELAYS_MS, STALL_MS } from "../../media/BackgroundVideo";
export type { BackgroundVideoProps } from "../../media/BackgroundVideo";

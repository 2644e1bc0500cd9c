/** "#000000" for light colours and "#ffffff" for dark ones; undefined for anything but a 3- or 6-digit hex colour. */
export function readableTextColor(color: string | null | undefined): string | undefined {
  if (typeof color !== "string") return undefined;
  let hex = color.trim().replace(/^#/, "");
  if (!/^([0-9a-f]{3}|[0-9a-f]{6})$/i.test(hex)) return undefined;
  if (hex.length === 3) hex = hex.replace(/./g, (c) => c + c);
  const r = parseInt(hex.slice(0, 2), 16);
  const g = parseInt(hex.slice(2, 4), 16);
  const b = parseInt(hex.slice(4, 6), 16);
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.5 ? "#000000" : "#ffffff";
}

const VIDEO_PATH = /\.(mp4|mov|webm|m4v|ogv)(?=$|[?#])/i;

/** Whether a URL names a video: by its data type, else by its path's extension. */
export function isVideoUrl(url: string | null | undefined): boolean {
  if (!url) return false;
  if (url.startsWith("data:video")) return true;
  if (url.startsWith("data:image")) return false;
  const end = url.search(/[?#]/);
  const path = end === -1 ? url : url.slice(0, end);
  return VIDEO_PATH.test(path);
}

// Media locations are kept in stored form (a path or file:// location, indexeddb://<id> for a blob in
// the page database, or a data: URL) and turned into loadable addresses only when shown.
import { getHost } from "../bridge/host";

const FILE_SCHEME = "file://";
const IDB_PREFIX = "indexeddb://";
const PASSTHROUGH = /^(blob:|data:|http:\/\/|https:\/\/)/i;
/**
 * Local-file addresses of any run: the asset scheme, and the loopback file routes of both window
 * hosts ("http://127.0.0.1:<port>/[<token>/]__kivo/file/"), whose port and token change per run.
 */
const LOCAL_FILE_PREFIX = /^(?:asset:\/\/[^/]*\/?|http:\/\/(?:127\.0\.0\.1|localhost)(?::\d+)?\/(?:[^/?#]+\/)?__kivo\/file\/)/i;

function decodeLoose(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** What the host puts before a percent-encoded path to make a local-file address, if there is a host. */
export function assetBase(): string {
  const host = getHost();
  if (!host?.convertFileSrc) return "";
  try {
    return host.convertFileSrc("");
  } catch {
    return "";
  }
}

/** The scheme-and-host prefix of a local-file address, or the empty text when it is not one. */
export function assetPrefixOf(location: string): string {
  const base = assetBase();
  if (base && location.startsWith(base)) return base;
  const m = LOCAL_FILE_PREFIX.exec(location);
  return m ? m[0] : "";
}

export function isAssetAddress(location: string): boolean {
  return assetPrefixOf(location) !== "";
}

export function toFileUrl(location: string): string {
  if (!location) return "";
  let path = location.startsWith(FILE_SCHEME) ? location.slice(FILE_SCHEME.length) : location;
  if (location.startsWith(FILE_SCHEME) && path.startsWith("localhost")) path = path.slice("localhost".length);
  path = decodeLoose(path).replace(/\\/g, "/");
  if (!path.startsWith("/")) path = "/" + path;
  return FILE_SCHEME + encodeURI(path).replace(/#/g, "%23").replace(/\?/g, "%3F");
}

export function toDisplayUrl(location: string): string {
  if (!location) return "";
  const prefix = assetPrefixOf(location);
  if (prefix) {
    // This run's address stays; one of another base (an earlier run, another host) is made again.
    if (prefix === assetBase()) return location;
    location = toRawMediaUrl(location);
  }
  if (PASSTHROUGH.test(location)) return location;
  const path = location.startsWith(FILE_SCHEME) ? location.slice(FILE_SCHEME.length) : location;
  const host = getHost();
  if (!host?.convertFileSrc) return toFileUrl(location);
  try {
    return host.convertFileSrc(decodeLoose(path));
  } catch (e) {
    console.error("[media] Could not make a local-file address:", e);
    return toFileUrl(location);
  }
}

export function toRawMediaUrl(location: string): string {
  if (!location) return "";
  if (location.startsWith(IDB_PREFIX) || location.startsWith("data:")) return location;
  const prefix = assetPrefixOf(location);
  if (!prefix) return location;
  let path = decodeLoose(location.slice(prefix.length));
  if (!path.startsWith("/") && !path.includes(":")) path = "/" + path;
  return FILE_SCHEME + path;
}

function isFileProtocol(): boolean {
  return typeof window !== "undefined" && window.location?.protocol === "file:";
}

/** Address of a file shipped with the page, such as "assets/logo.png". */
export function publicAssetUrl(path: string, fileProtocol: boolean = isFileProtocol()): string {
  if (!path) return "";
  if (fileProtocol) {
    if (path.startsWith("kivo-app://")) return path;
    const bare = path.replace(/^kivo-app:\/\/?/i, "").replace(/^\/+/, "");
    return "kivo-app:///" + bare;
  }
  return path.startsWith("/") ? path : "/" + path;
}

/** The file path a stored location names, for removal: no scheme or asset host, decoded, absolute. */
export function locationToPath(location: string): string {
  let path = location;
  const prefix = assetPrefixOf(path);
  if (prefix) path = path.slice(prefix.length);
  else if (path.startsWith(FILE_SCHEME)) path = path.slice(FILE_SCHEME.length);
  path = decodeLoose(path);
  if (!path.startsWith("/") && !path.includes(":")) path = "/" + path;
  return path;
}

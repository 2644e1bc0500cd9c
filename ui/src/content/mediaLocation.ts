// The pages' one rule for media locations. A location is kept in stored form (a path or file://
// location, indexeddb://<id> for a blob in the page database, or a data: URL), turned into a
// loadable address only when shown, and into a file path when the file itself is meant. The core
// reads file paths out of page addresses by the same rule (bridge::media_file_path), and both are
// checked against one table of cases.
import { getHost } from "../bridge/host";

const FILE_SCHEME = "file://";
export const IDB_PREFIX = "indexeddb://";
/** Addresses a page loads as they are: inline data, object addresses, the web, the app's own pages. */
const PASSTHROUGH = /^(blob:|data:|https?:|kivo:|kivo-app:)/i;
/**
 * Local-file addresses of any run: the asset scheme, and the loopback file routes of both window
 * hosts ("http://127.0.0.1:<port>/[<token>/]__kivo/file/"), whose port and token change per run.
 */
const LOCAL_FILE_PREFIX = /^(?:asset:\/\/[^/]*\/?|http:\/\/(?:127\.0\.0\.1|localhost)(?::\d+)?\/(?:[^/?#]+\/)?__kivo\/file\/)/i;

const utf8 = new TextDecoder("utf-8", { fatal: true });

/**
 * %XX sequences become their byte and a malformed one stays as it is; when the bytes so made are no
 * UTF-8 text, the text stays whole (it was a name with a literal '%', not an encoded one).
 */
export function decodeLoose(text: string): string {
  if (!text.includes("%")) return text;
  const bytes: number[] = [];
  const raw = new TextEncoder().encode(text);
  for (let i = 0; i < raw.length; i++) {
    const c = raw[i];
    if (c === 0x25 && i + 2 < raw.length && isHex(raw[i + 1]) && isHex(raw[i + 2])) {
      bytes.push(parseInt(String.fromCharCode(raw[i + 1], raw[i + 2]), 16));
      i += 2;
    } else {
      bytes.push(c);
    }
  }
  try {
    return utf8.decode(new Uint8Array(bytes));
  } catch {
    return text;
  }
}

function isHex(c: number | undefined): boolean {
  return c !== undefined && ((c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66));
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
  return pathToFileUrl(decodeLoose(path));
}

/** A decoded file path as a "file://" address: forward slashes, absolute, every special character encoded. */
function pathToFileUrl(path: string): string {
  path = path.replace(/\\/g, "/");
  if (!path.startsWith("/")) path = "/" + path;
  return FILE_SCHEME + encodeURI(path).replace(/#/g, "%23").replace(/\?/g, "%3F");
}

/**
 * The address a page loads a location by: this run's local-file address of a file (one of an
 * earlier run or another host made again), web, inline and object addresses as they are, and
 * anything else (an address beside the page, an unknown scheme) as it stands.
 */
export function toDisplayUrl(location: string): string {
  if (!location) return "";
  const prefix = assetPrefixOf(location);
  if (prefix && prefix === assetBase()) return location;
  if (!prefix && PASSTHROUGH.test(location)) return location;
  const path = filePathOf(location);
  if (!path) return location;
  const host = getHost();
  if (!host?.convertFileSrc) return pathToFileUrl(path);
  try {
    return host.convertFileSrc(path);
  } catch (e) {
    console.error("[media] Could not make a local-file address:", e);
    return pathToFileUrl(path);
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

/**
 * The address a page plays one of its own media files by (a path of the page build, such as a
 * game's sound "assets/games/guess_the_word/sounds/bgm-synth.mp3"): the host's address for it, or
 * the path as it stands where there is no host.
 */
export function bundledMediaUrl(path: string): string {
  const host = getHost();
  if (!host?.bundledFileSrc) return path;
  try {
    return host.bundledFileSrc(path);
  } catch {
    return path;
  }
}

/**
 * The file path a location names, or "" when it names none: a local-file address of any run (the
 * asset scheme, the loopback file route of either window host; its query and fragment dropped),
 * a "file://" location, or a plain absolute path. Web, data, object and page-database addresses
 * name no file.
 */
export function filePathOf(location: string): string {
  if (!location) return "";
  const prefix = assetPrefixOf(location);
  if (prefix) return absolute(decodeLoose(location.slice(prefix.length).replace(/[?#].*$/s, "")));
  if (/^file:\/\//i.test(location)) {
    let rest = location.slice(FILE_SCHEME.length).replace(/[?#].*$/s, "");
    if (/^localhost\//i.test(rest)) rest = rest.slice("localhost".length);
    return absolute(decodeLoose(rest));
  }
  if (location.startsWith("/")) return location;
  if (/^[A-Za-z]:[\\/]/.test(location)) return location;
  return "";
}

function absolute(path: string): string {
  if (!path) return "";
  return !path.startsWith("/") && !path.includes(":") ? "/" + path : path;
}

/** The loadable address known now for a location: "" for none, undefined while a page-database item is looked up. */
export function knownAddress(location: string, lookedUp: (key: string) => string | undefined): string | undefined {
  if (!location) return "";
  if (location.startsWith(IDB_PREFIX)) return lookedUp(location);
  return toDisplayUrl(location);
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

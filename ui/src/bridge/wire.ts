// The one form of bytes between the pages and the core. Inside a JSON message a
// byte value is the object {"$bytes": "<base64>"}; pages hold it as a
// Uint8Array. Bytes are encoded once where a call leaves the page and decoded
// once where a reply arrives (the core does the same on its side).

/** Bytes a page may hand to a command. */
export type Bytes = Uint8Array | ArrayBuffer;

export const BYTES_KEY = "$bytes";

type Base64Native = {
  toBase64?: (this: Uint8Array) => string;
};
type Base64Static = { fromBase64?: (text: string) => Uint8Array };

const CHUNK = 0x8000;

/** Base64 of the bytes (RFC 4648, with padding). */
export function encodeBase64(bytes: Uint8Array): string {
  const native = (bytes as unknown as Base64Native).toBase64;
  if (typeof native === "function") return native.call(bytes);
  let binary = "";
  for (let i = 0; i < bytes.length; i += CHUNK)
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK) as unknown as number[]);
  return btoa(binary);
}

/** The bytes of base64 text; throws on text that is not base64. */
export function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Base64Static).fromBase64;
  if (typeof native === "function") return native(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function asBytes(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return null;
}

/**
 * A call's arguments as they go out: bytes anywhere become wire objects,
 * keys whose value is absent are left out, everything else stays as it is.
 */
export function toWire(value: unknown): unknown {
  if (value === null || value === undefined || typeof value !== "object") return value;
  const bytes = asBytes(value);
  if (bytes) return { [BYTES_KEY]: encodeBase64(bytes) };
  if (Array.isArray(value)) return value.map(toWire);
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    const v = toWire((value as Record<string, unknown>)[key]);
    if (v !== undefined) out[key] = v;
  }
  return out;
}

function isWireBytes(value: object): value is { [BYTES_KEY]: string } {
  const keys = Object.keys(value);
  return keys.length === 1 && keys[0] === BYTES_KEY && typeof (value as Record<string, unknown>)[BYTES_KEY] === "string";
}

/** A reply as the page uses it: every wire object becomes its bytes. */
export function fromWire(value: unknown): unknown {
  if (value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) return value.map(fromWire);
  if (isWireBytes(value)) return decodeBase64(value[BYTES_KEY]);
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) out[key] = fromWire((value as Record<string, unknown>)[key]);
  return out;
}

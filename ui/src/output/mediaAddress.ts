// Media addresses as the output windows load them. The live state carries pictures by reference:
// an "indexeddb://<id>" key into the page database is read once per window and kept as an object
// address, so a slide shown again (or the next full state naming it) costs no lookup.
import { useEffect, useState } from "react";
import { getHost } from "../bridge/host";
import { getKivoDB } from "../library/kivoDb";
import { isAssetAddress, toDisplayUrl } from "../media/location";

const IDB_PREFIX = "indexeddb://";
const resolved = new Map<string, string>();
const pending = new Map<string, Promise<string>>();

/** Addresses the page loads as they are. */
export function isDirectAddress(address: string): boolean {
  return /^(data:|blob:|https?:|asset:|kivo:)/i.test(address);
}

function localFile(address: string): string {
  const path = address.startsWith("file://") ? decodeURIComponent(address.slice(7)) : address;
  const host = getHost();
  try {
    if (host?.convertFileSrc) return host.convertFileSrc(path);
  } catch {
    // A plain file address below.
  }
  return "file://" + encodeURI(path);
}

/** The loadable address known now: "" for none, undefined while a stored picture is looked up. */
export function knownAddress(address: string): string | undefined {
  if (!address) return "";
  if (isAssetAddress(address)) return toDisplayUrl(address);
  if (!address.startsWith(IDB_PREFIX)) return isDirectAddress(address) ? address : localFile(address);
  return resolved.get(address);
}

/** Reads a stored picture once; every later ask gets the same object address. */
export function lookUpAddress(address: string): Promise<string> {
  const known = knownAddress(address);
  if (known !== undefined) return Promise.resolve(known);
  let p = pending.get(address);
  if (!p) {
    p = getKivoDB()
      .then((db) => db.get<Blob>("mediaData", address.slice(IDB_PREFIX.length)))
      .then((blob) => (blob instanceof Blob ? URL.createObjectURL(blob) : ""))
      .catch(() => "")
      .then((url) => {
        pending.delete(address);
        if (url) resolved.set(address, url);
        return url;
      });
    pending.set(address, p);
  }
  return p;
}

/** The loadable address of a changing media address; an answer for an old address is dropped. */
export function useMediaAddress(address: string): string {
  const known = knownAddress(address);
  const [looked, setLooked] = useState<{ address: string; url: string } | null>(null);
  useEffect(() => {
    if (knownAddress(address) !== undefined) return;
    let current = true;
    void lookUpAddress(address).then((url) => current && setLooked({ address, url }));
    return () => {
      current = false;
    };
  }, [address]);
  if (known !== undefined) return known;
  return looked?.address === address ? looked.url : "";
}

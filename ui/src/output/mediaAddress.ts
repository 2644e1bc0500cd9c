// Media addresses as the output windows load them. The live state carries pictures by reference:
// an "indexeddb://<id>" key into the page database is read once per window and kept as an object
// address, so a slide shown again (or the next full state naming it) costs no lookup.
import { useEffect, useState } from "react";
import { getKivoDB } from "../content/db";
import { IDB_PREFIX, knownAddress as knownLocation } from "../content/mediaLocation";

const resolved = new Map<string, string>();
const pending = new Map<string, Promise<string>>();

/** The loadable address known now: "" for none, undefined while a stored picture is looked up. */
export function knownAddress(address: string): string | undefined {
  return knownLocation(address, (key) => resolved.get(key));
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

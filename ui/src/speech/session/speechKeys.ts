// Changes of the stored speech keys, announced once to whoever runs a voice session: the key card
// stores or clears a key in the core's store and announces it; the session then reads the store's
// status again and reconnects with the new key (a replaced key may keep its length, hence the
// revision number).
type Listener = (revision: number) => void;

const listeners = new Set<Listener>();
let revision = 0;

export const speechKeyChanges = {
  get revision(): number {
    return revision;
  },
  subscribe(fn: Listener): () => void {
    listeners.add(fn);
    return () => listeners.delete(fn);
  },
  announce(): void {
    revision++;
    for (const fn of [...listeners]) fn(revision);
  },
};

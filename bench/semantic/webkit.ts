// The search as the program's own engine runs it: run.mjs --gtk bundles this into a script that
// bench/bridge's driver (bridge_gtk) runs in the console page of the real program, in its GTK
// window under its own content policy. The same store, queries and plain loop as the Node part.
import { scansInWasm } from "../../ui/src/voice/detection/semantic/versionVectors";
import { DIM, EMBEDDINGS, LIMIT, THRESHOLD, loadThenSearch, plainSearch, quotes, standInRecords, timeBeside, type Verse } from "./measure";

/** Each set of embeddings in turn, the one before let go (one version's vectors held at a time). */
export async function run(verses: Verse[], options: { queries: number }) {
  const sets = [];
  for (const { name, embed } of EMBEDDINGS) {
    const records = standInRecords(verses, "KJV", embed);
    const queries = quotes(verses, options.queries, embed);
    const { vectors, first } = loadThenSearch(records, queries[queries.length - 1]);
    const beside = await timeBeside(queries, (q) => vectors.matches(q, THRESHOLD, LIMIT), plainSearch(records), () => vectors.exactRows / vectors.count);
    sets.push({ name, first, count: vectors.count, bytes: vectors.byteLength, ...beside });
  }
  return { engine: navigator.userAgent, wasm: scansInWasm(DIM), sets };
}

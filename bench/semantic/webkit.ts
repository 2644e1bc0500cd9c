// The search as the program's own engine runs it: run.mjs --gtk bundles this into a script that
// bench/bridge's driver (bridge_gtk) runs in the console page of the real program, in its GTK
// window under its own content policy. The same store, queries and plain loop as the Node part.
import { scansInWasm } from "../../ui/src/voice/detection/semantic/versionVectors";
import { DIM, LIMIT, THRESHOLD, loadThenSearch, plainSearch, quotes, standInRecords, timeBeside, type Verse } from "./measure";

export async function run(verses: Verse[], options: { queries: number }) {
  const records = standInRecords(verses, "KJV");
  const queries = quotes(verses, options.queries);
  const { vectors, first } = loadThenSearch(records, queries[queries.length - 1]);
  const beside = await timeBeside(queries, (q) => vectors.matches(q, THRESHOLD, LIMIT), plainSearch(records));
  return { engine: navigator.userAgent, first, count: vectors.count, wasm: scansInWasm(DIM), bytes: vectors.byteLength, ...beside };
}

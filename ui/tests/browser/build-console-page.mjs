// Builds the browser tests' console page into the folder named on the command line. The build runs
// this once, and every browser test and page bench copies that folder (buildConsolePage in
// harness.mjs) instead of building the page again.
import { buildConsolePageInto } from "./harness.mjs";

const [outDir] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: node build-console-page.mjs <folder>");
  process.exit(2);
}
await buildConsolePageInto(outDir);

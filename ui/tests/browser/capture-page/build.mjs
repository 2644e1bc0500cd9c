// Builds the capture page into the folder given, for the window host's own capture check:
//   node tests/browser/capture-page/build.mjs <folder>
import { buildCapturePage } from "../voice_fixtures.mjs";

const [outDir] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: build.mjs <folder>");
  process.exit(2);
}
await buildCapturePage(outDir);

// pdf.js's data folders in the page build: every file of pdfjs-dist's CMap, standard font, wasm
// and colour profile folders (their licences too), under the address the page gives pdf.js.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { PDF_DATA_DIR, PDF_DATA_FOLDERS } from "../src/library/pdfRenderData";

const PDFJS_DIST = fileURLToPath(new URL("../node_modules/pdfjs-dist/", import.meta.url));

export function pdfDataPlugin(): Plugin {
  let building = false;
  return {
    name: "kivo-pdf-data",
    configResolved(config) {
      building = config.command === "build" && !process.env.VITEST;
    },
    generateBundle() {
      if (!building) return;
      for (const { folder } of PDF_DATA_FOLDERS) {
        for (const file of readdirSync(`${PDFJS_DIST}${folder}`, { withFileTypes: true })) {
          if (!file.isFile()) continue;
          this.emitFile({ type: "asset", fileName: `${PDF_DATA_DIR}/${folder}/${file.name}`, source: readFileSync(`${PDFJS_DIST}${folder}/${file.name}`) });
        }
      }
    },
  };
}

// The games' generated content in the page build: the trivia bank (made from the shipped
// King James text and the sources under src/games/trivia/sources) as one lazily loaded
// module, and the sound effects rendered from their recipes into the built assets.
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { findFfmpeg, RECIPE_DIR, renderAllSounds } from "./game-sounds.mjs";
import { generateTriviaBank, serializeBank, TRIVIA_SEED } from "../src/games/trivia/generate";
import { TRIVIA_SOURCES } from "../src/games/trivia/sources";

export const TRIVIA_BANK_MODULE = "virtual:kivo-trivia-bank";
const RESOLVED_BANK = "\0kivo-trivia-bank";
const KJV_FILE = fileURLToPath(new URL("../../resources/bibles/KJV.json", import.meta.url));
const SOUND_CACHE = fileURLToPath(new URL("../node_modules/.cache/kivo-game-sounds", import.meta.url));

export function gamesPlugin(): Plugin {
  let building = false;
  return {
    name: "kivo-games",
    configResolved(config) {
      building = config.command === "build" && !process.env.VITEST;
    },
    buildStart() {
      if (!building) return;
      // Fails the build at once, with a message that says what to install.
      findFfmpeg();
      // The bank is a chunk of its own in every build, whether or not a page imports it yet.
      this.emitFile({ type: "chunk", id: TRIVIA_BANK_MODULE, name: "trivia-bank" });
    },
    resolveId(id) {
      return id === TRIVIA_BANK_MODULE ? RESOLVED_BANK : null;
    },
    load(id) {
      if (id !== RESOLVED_BANK) return null;
      this.addWatchFile(KJV_FILE);
      const books = JSON.parse(readFileSync(KJV_FILE, "utf8")).books;
      const { bank } = generateTriviaBank(books, TRIVIA_SOURCES, TRIVIA_SEED);
      // A string literal parses faster than the same data as an object literal.
      return `export default JSON.parse(${JSON.stringify(serializeBank(bank))});\n`;
    },
    async generateBundle() {
      if (!building) return;
      for (const f of readdirSync(RECIPE_DIR)) this.addWatchFile(`${RECIPE_DIR}/${f}`);
      for (const { path, bytes } of await renderAllSounds({ cacheDir: SOUND_CACHE })) {
        this.emitFile({ type: "asset", fileName: path, source: bytes });
      }
    },
  };
}

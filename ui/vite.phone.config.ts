// The phone page: a build of its own, so that its HTML, script and style land together under
// dist/remote/, the one folder the remote server hands to phones. It runs after the main build
// (which empties dist) and leaves the rest of dist alone.
import { defineConfig } from "vite";
import { buildDefines } from "./build-defines.mjs";

export default defineConfig({
  base: "./",
  define: buildDefines(),
  publicDir: false,
  build: {
    outDir: "dist",
    emptyOutDir: false,
    assetsDir: "remote/assets",
    sourcemap: false,
    rollupOptions: { input: { remote: "remote/index.html" } },
  },
});

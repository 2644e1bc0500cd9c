import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { buildDefines } from "./build-defines.mjs";
import { gamesPlugin } from "./scripts/games-plugin";
import { pdfDataPlugin } from "./scripts/pdf-data-plugin";
import { voiceWorklet } from "./voice-worklet.mjs";

export default defineConfig({
  base: "./",
  define: buildDefines(),
  plugins: [react(), gamesPlugin(), pdfDataPlugin(), voiceWorklet()],
  resolve: {
    // The embedding runtime runs on the WebAssembly CPU backend only: its plain build and the one
    // .wasm file the program ships, not the WebGPU build.
    alias: [{ find: /^onnxruntime-web\/webgpu$/, replacement: "onnxruntime-web/wasm" }],
  },
  // The embedding worker loads the runtime as a chunk of its own.
  worker: { format: "es", rolldownOptions: { output: { charset: "ascii" } } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    // Escaped to ASCII, a script is held and scanned one byte a character: a single non-ASCII
    // character left in a 1.5 MB renderer makes the engine decode and keep all of it as UTF-16.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // The test CA of the loopback wss doubles, made before the test processes start.
    globalSetup: ["./tests/support/vitest-tls-setup.mjs"],
    // Testing Library's waits, bounded for a busy machine.
    setupFiles: ["./tests/support/vitest-setup.ts"],
    // The suite runs beside the native and browser tests; dialog tests with
    // many renders need more than the default 5 s on a busy machine.
    testTimeout: 30000,
    hookTimeout: 30000,
    // Fewer workers than cores: the browser and native tests run at the same time, and a worker
    // starved for a minute loses its link to the runner although its tests pass.
    maxWorkers: 4,
  },
});

import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Library code is split into three chunks so the entry script holds only our
// own code: the UI core, the UI document part with dialogs and menus, and the
// terminal widget with its add-ons. The GPU renderer is a chunk of its own,
// loaded only where a real GPU draws.
const libraryChunks = [
  { name: "webgl", test: /node_modules[\\/]@xterm[\\/]addon-webgl[\\/]/, priority: 40 },
  { name: "terminal", test: /node_modules[\\/]@xterm[\\/]/, priority: 30 },
  { name: "react", test: /node_modules[\\/](react|zustand|use-sync-external-store)[\\/]/, priority: 20 },
  { name: "ui", test: /node_modules[\\/]/, priority: 10 },
];

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  clearScreen: false,
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: { groups: libraryChunks },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    // Generous limits: the suite must pass on a busy two-core machine.
    testTimeout: 30_000,
  },
});

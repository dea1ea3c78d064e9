/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The test runner's failure report uses Map.groupBy, which Node 20 (Debian's
// and CI's) lacks; without it a failing test crashes the report instead of
// showing what failed.
if (typeof (Map as { groupBy?: unknown }).groupBy !== "function") {
  (Map as unknown as { groupBy: unknown }).groupBy = <K, V>(items: Iterable<V>, key: (item: V, index: number) => K) => {
    const groups = new Map<K, V[]>();
    let index = 0;
    for (const item of items) {
      const k = key(item, index++);
      const group = groups.get(k);
      if (group) group.push(item);
      else groups.set(k, [item]);
    }
    return groups;
  };
}

// The native shell embeds the built files and names them in its page
// document, so the names of the entry module, the text module and the style
// sheet are fixed; only the library chunk carries a content hash.
const FIXED_NAMES: Record<string, string> = {
  index: "assets/main-bWNdnRBB.js",
  i18n: "assets/i18n-DWU57Mve.js",
};

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      output: {
        entryFileNames: (chunk) => FIXED_NAMES[chunk.name] ?? "assets/[name]-[hash].js",
        chunkFileNames: (chunk) => FIXED_NAMES[chunk.name] ?? "assets/[name]-[hash].js",
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith(".css")) ? "assets/main-2japz1u6.css" : "assets/[name]-[hash][extname]",
        codeSplitting: {
          groups: [
            { name: "react", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            { name: "i18n", test: /[\\/]src[\\/]i18n[\\/]/ },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    // A safety net, not a measure: on a busy two-core machine a whole-app
    // test that takes 2 s alone can take several times that.
    testTimeout: 30_000,
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.mjs"],
    setupFiles: ["src/test/setup.ts"],
  },
});

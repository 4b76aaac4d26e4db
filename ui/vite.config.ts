import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// One ES module and one style sheet with content hashes, plus the files of public/,
// so the native side can embed dist/ as a fixed set of assets.
export default defineConfig({
  plugins: [react()],
  base: "/",
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    target: "es2022",
    cssCodeSplit: false,
    // The terminal font travels inside the style sheet, so nothing but the
    // four entries of the asset table is ever requested.
    assetsInlineLimit: (file) => (file.endsWith(".ttf") ? true : undefined),
    rolldownOptions: {
      output: {
        codeSplitting: false,
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});

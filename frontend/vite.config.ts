import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { PAGE_FONT_STACKS } from "./src/config/fontNames.ts";
import { earlyQuestions } from "./src/shell/earlyQuestions.ts";

// The page's scripts and styles are written into index.html itself, which the
// window loads in one piece: a custom scheme hands a file over in 8 KiB reads,
// each a trip through both processes, and the page's 0.9 MB of scripts took
// longer to arrive than to compile. Only code loaded on demand (the GPU
// renderer) stays a file of its own, next to index.html so that the inline
// entry's relative import finds it. Nothing may import the entry itself: as a
// file it would run a second copy of the page.
//
// The entry runs as a plain script at the end of the body, in a strict
// function of its own: as a module the web view took some 10 ms more before
// its code ran, and the entry neither imports nor exports. Its import.meta
// is what an inline module's would be, the document's address.
function inlineEntry(): Plugin {
  return {
    name: "ulvaro-inline-entry",
    apply: "build",
    enforce: "post",
    // After the build's own last edits of the chunks (the preload helper's).
    generateBundle: {
      order: "post",
      handler(_options, bundle) {
        const page = bundle["index.html"];
        if (!page || page.type !== "asset") throw new Error("no index.html in the bundle");
        let html = String(page.source);
        const inlined = new Set<string>();
        const scripts: string[] = [];
        html = html.replace(/<script type="module" crossorigin src="\/([^"]+)"><\/script>/g, (_tag, name: string) => {
          const chunk = bundle[name];
          if (!chunk || chunk.type !== "chunk") throw new Error(`index.html names ${name}, which is no chunk`);
          if (chunk.imports.length > 0 || chunk.exports.length > 0) throw new Error(`${name} imports or exports: it cannot run as a plain script`);
          inlined.add(name);
          const body = chunk.code.replace(/\bimport\.meta\b/g, "({ url: document.baseURI })");
          const code = `(function () {\n"use strict";\n${body}\n}).call(undefined);`;
          // Parsed here, so that a module-only form (an await at the top) fails the build, not the page.
          new Function(code);
          // Nothing in it may end the element or open an HTML comment there;
          // both escapes read the same in strings, templates and patterns.
          scripts.push(`<script>${code.replace(/<\/script/gi, "<\\/script").replace(/<!--/g, "\\x3C!--")}</script>`);
          return "";
        });
        // After the page's root element, which the entry draws into at once.
        if (!html.includes("</body>")) throw new Error("index.html has no </body>");
        html = html.replace("</body>", () => `${scripts.join("")}</body>`);
        html = html.replace(/<link rel="stylesheet" crossorigin href="\/([^"]+)">/g, (_tag, name: string) => {
          const sheet = bundle[name];
          if (!sheet || sheet.type !== "asset") throw new Error(`index.html names ${name}, which is no style sheet`);
          inlined.add(name);
          const css = withoutUniversalPseudoElements(String(sheet.source));
          return `<style>${css.replace(/<\/style/gi, "<\\/style")}</style>`;
        });
        if (/<script[^>]+src=|<link[^>]+(stylesheet|modulepreload)/.test(html)) throw new Error("index.html still loads a script or style sheet");
        for (const [name, file] of Object.entries(bundle)) {
          if (file.type !== "chunk" || inlined.has(name)) continue;
          const entry = [...file.imports, ...file.dynamicImports].find((i) => inlined.has(i));
          if (entry) throw new Error(`${name} imports the inline entry ${entry}`);
        }
        for (const name of inlined) delete bundle[name];
        page.source = html;
      },
    },
  };
}

// The page's early questions, beside it: the window shell answers them before
// the page runs and hands the answers over with it. The page reads its own
// font stacks from its style sheet; here they are read from the sheet's
// source, as it comes into the build.
function earlyQuestionsFile(): Plugin {
  let stacks: string[] | null = null;
  return {
    name: "ulvaro-early-questions",
    apply: "build",
    enforce: "pre",
    transform(code, id) {
      if (!id.endsWith("/src/styles.css")) return null;
      stacks = PAGE_FONT_STACKS.map((name) => {
        const declared = new RegExp(`${name}\\s*:\\s*([^;]+);`).exec(code);
        if (!declared) throw new Error(`styles.css declares no ${name}`);
        return declared[1].trim();
      });
      return null;
    },
    generateBundle() {
      if (!stacks) throw new Error("the build read no styles.css");
      this.emitFile({ type: "asset", fileName: "early-questions.json", source: JSON.stringify(earlyQuestions(stacks)) });
    },
  };
}

// A rule for every element's ::before and ::after has the web view work out
// both pseudo-elements of each element at every style recalculation, which
// made a full one take half as long again; the page draws one pseudo-element,
// whose rule sets all it needs. Such rules (the style resets') are kept for
// the elements themselves only.
const PSEUDO_ELEMENT = /^(\*?::?(before|after))$/;

function withoutUniversalPseudoElements(css: string): string {
  return css.replace(/(^|[{};])([^{};@]+)\{/g, (whole, before: string, prelude: string) => {
    const selectors = prelude.split(",").map((s) => s.trim());
    if (!selectors.includes("*") || !selectors.some((s) => PSEUDO_ELEMENT.test(s))) return whole;
    return `${before}${selectors.filter((s) => !PSEUDO_ELEMENT.test(s)).join(",")}{`;
  });
}

export default defineConfig({
  plugins: [earlyQuestionsFile(), react(), tailwindcss(), inlineEntry()],
  base: "/",
  clearScreen: false,
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    modulePreload: { polyfill: false },
    // A script holding one character beyond Latin-1 is held as UTF-16: the
    // page's 70 such characters, written as escapes, keep its 0.9 MB of
    // source at one byte a character in the web process.
    rolldownOptions: { output: { charset: "ascii" } },
    assetsDir: "",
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

import { afterEach, describe, expect, it } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { fontsQuestionFor, MAX_FONT_NAME_BYTES, MAX_FONT_QUESTION_NAMES } from "./fontNames";
import { familyNames, fontsQuestion, learnFontFamilies, resolvedFontStack, terminalFontFamily, terminalFontStack } from "./fonts";

let backend: ScriptedBackend | undefined;
afterEach(() => {
  backend?.remove();
  document.documentElement.removeAttribute("style");
});

describe("font stacks", () => {
  it.each([
    ['"Inter Variable", "Segoe UI Variable", system-ui, sans-serif', ["Inter Variable", "Segoe UI Variable"]],
    ["Cascadia Mono, Cascadia Code, Consolas, monospace", ["Cascadia Mono", "Cascadia Code", "Consolas"]],
    ["'Fira  Code', Monospace", ["Fira  Code"]],
    ['"a, b", c', ["a, b", "c"]],
    ['"monospace", serif', ["monospace"]],
    ["sans, -webkit-body, Mono, Noto Sans", ["Noto Sans"]],
    ["  ", []],
  ])("%s names %j", (stack, names) => {
    expect(familyNames(stack)).toEqual(names);
  });

  it("asks within the back end's bounds, the first stacks' names first", () => {
    const many = Array.from({ length: 3 * MAX_FONT_QUESTION_NAMES }, (_, i) => `Font ${i}`);
    const longest = "é".repeat(MAX_FONT_NAME_BYTES / 2);
    const stack = [`"${longest}x"`, `"${longest}"`, ...many].join(", ");
    const asked = fontsQuestionFor(['"Inter Variable", sans-serif', stack])?.families ?? [];
    expect(asked).toHaveLength(MAX_FONT_QUESTION_NAMES);
    expect(asked.slice(0, 3)).toEqual(["Inter Variable", longest, "Font 0"]);
    expect(asked.at(-1)).toBe(`Font ${MAX_FONT_QUESTION_NAMES - 3}`);
  });

  it("reads the page's stacks again when asked before the style sheet applied", () => {
    expect(fontsQuestion(["Consolas, monospace"])).toEqual({ families: ["Consolas"] });
    document.documentElement.style.setProperty("--font-ui", '"Inter Variable", system-ui, sans-serif');
    document.documentElement.style.setProperty("--font-mono", '"Cascadia Code", "JetBrains Mono", monospace');
    expect(fontsQuestion(["Consolas, monospace"])).toEqual({ families: ["Inter Variable", "Cascadia Code", "JetBrains Mono", "Consolas"] });
  });

  it("drops only the names the back end calls unknown, from the page's stacks and the terminal's", async () => {
    document.documentElement.style.setProperty("--font-ui", '"Inter Variable", system-ui, sans-serif');
    document.documentElement.style.setProperty("--font-mono", '"Cascadia Code", "JetBrains Mono", monospace');
    backend = installBackend({ fonts_unknown: () => ["Inter Variable", "Cascadia Code", "Cascadia Mono"] });
    await learnFontFamilies(["Cascadia Mono, Consolas, monospace"]);
    expect(backend.calls.find((c) => c.cmd === "fonts_unknown")?.args).toEqual({
      families: ["Inter Variable", "Cascadia Code", "JetBrains Mono", "Cascadia Mono", "Consolas"],
    });
    const root = document.documentElement.style;
    expect(root.getPropertyValue("--font-ui")).toBe("system-ui, sans-serif");
    expect(root.getPropertyValue("--font-mono")).toBe('"JetBrains Mono", monospace');
    expect(resolvedFontStack("cascadia mono, Consolas, monospace")).toBe("Consolas, monospace");
    // A stack of unknown names only stays whole: the web view picks its default either way.
    expect(resolvedFontStack("Cascadia Mono")).toBe("Cascadia Mono");
    expect(resolvedFontStack("Never Asked, monospace")).toBe("Never Asked, monospace");
  });

  it.each([
    // The family its rules reach takes the place of system-ui, quoted as a CSS string.
    ["Sans", '"Sans", sans-serif', '"Sans", monospace'],
    ['Odd "Quote" \\ Sans', '"Odd \\"Quote\\" \\\\ Sans", sans-serif', '"Odd \\"Quote\\" \\\\ Sans", monospace'],
    // Nothing matches: system-ui stays for the web view to resolve.
    [null, "system-ui, sans-serif", "System-UI, monospace"],
  ])("system-ui drawn in %j", async (family, ui, terminal) => {
    document.documentElement.style.setProperty("--font-ui", "system-ui, sans-serif");
    document.documentElement.style.setProperty("--font-mono", "monospace");
    backend = installBackend({ fonts_unknown: () => [], fonts_system_ui: () => family });
    await learnFontFamilies(["System-UI, monospace"]);
    expect(document.documentElement.style.getPropertyValue("--font-ui")).toBe(ui);
    expect(resolvedFontStack("System-UI, monospace")).toBe(terminal);
  });

  it.each([
    ["Consolas, monospace", 'Consolas, monospace, "Symbols Nerd Font Mono", "Symbols Nerd Font", "PowerlineSymbols"'],
    ['"Fira Code", powerlinesymbols', '"Fira Code", powerlinesymbols, "Symbols Nerd Font Mono", "Symbols Nerd Font"'],
  ])("a terminal's stack %s ends in the private-use glyph fonts it lacks", (stack, full) => {
    expect(terminalFontStack(stack)).toBe(full);
  });

  it("asks about the glyph fonts and leaves out those not installed", async () => {
    backend = installBackend({ fonts_unknown: () => ["Symbols Nerd Font Mono", "Symbols Nerd Font"], fonts_system_ui: () => null });
    await learnFontFamilies([terminalFontStack("Consolas, monospace")]);
    const asked = (backend.calls.find((c) => c.cmd === "fonts_unknown")?.args as { families: string[] }).families;
    expect(asked.slice(-4)).toEqual(["Consolas", "Symbols Nerd Font Mono", "Symbols Nerd Font", "PowerlineSymbols"]);
    expect(terminalFontFamily("Consolas, monospace")).toBe('Consolas, monospace, "PowerlineSymbols"');
  });

  it("keeps what it knew of system-ui when the back end cannot answer", async () => {
    backend = installBackend({ fonts_unknown: () => [], fonts_system_ui: () => "Sans" });
    await learnFontFamilies([]);
    backend.remove();
    backend = installBackend({ fonts_unknown: () => [] });
    await learnFontFamilies([]);
    expect(resolvedFontStack("system-ui, serif")).toBe('"Sans", serif');
  });
});

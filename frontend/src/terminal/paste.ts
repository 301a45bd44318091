import type { Terminal } from "@xterm/xterm";

const START = "\x1b[200~";
const END = "\x1b[201~";
const MARKER = /\x1b\[20[01]~/g;

/**
 * A paste as the program gets it. While the program has asked for bracketed
 * paste (mode 2004) the text goes between the start and end markers, so a
 * shell holds pasted lines until Enter; markers inside the text are removed,
 * or the text could end the paste early and run the rest as typed keys.
 * Otherwise the text goes as it is.
 */
export function framePaste(text: string, bracketed: boolean): string {
  if (!bracketed) return text;
  let inner = text;
  // Taking one marker out can join the text around it into another.
  for (let before = ""; before !== inner; ) {
    before = inner;
    inner = inner.replace(MARKER, "");
  }
  return START + inner + END;
}

/** A paste into this widget's program, framed as its mode asks. */
export function pasteFor(term: Terminal, text: string): string {
  return framePaste(text, term.modes.bracketedPasteMode && term.options.ignoreBracketedPasteMode !== true);
}

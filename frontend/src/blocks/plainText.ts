// A block's output as received holds the terminal's escape sequences (colours,
// cursor moves, command marks). Where it leaves the terminal (the clipboard,
// an AI prompt) it becomes the text a reader sees: sequences dropped, carriage
// returns and backspaces overwriting as they do on screen, blanks at line ends
// trimmed.

const ESC = "\x1b";

// Where an escape sequence starting at `i` ends (exclusive); an unfinished one
// runs to the end of the text.
function sequenceEnd(text: string, i: number): number {
  const kind = text[i + 1];
  if (kind === undefined) return text.length;
  if (kind === "[") {
    let j = i + 2;
    while (j < text.length && text.charCodeAt(j) >= 0x20 && text.charCodeAt(j) <= 0x3f) j++;
    while (j < text.length && text.charCodeAt(j) >= 0x20 && text.charCodeAt(j) <= 0x2f) j++;
    return Math.min(text.length, j + 1);
  }
  if (kind === "]" || kind === "P" || kind === "X" || kind === "^" || kind === "_") {
    for (let j = i + 2; j < text.length; j++) {
      if (text[j] === "\x07") return j + 1;
      if (text[j] === ESC && text[j + 1] === "\\") return j + 2;
    }
    return text.length;
  }
  let j = i + 1;
  while (j < text.length && text.charCodeAt(j) >= 0x20 && text.charCodeAt(j) <= 0x2f) j++;
  return Math.min(text.length, j + 1);
}

export function plainText(output: string): string {
  const lines: string[] = [];
  let line: string[] = [];
  let col = 0;
  for (let i = 0; i < output.length; ) {
    const ch = output[i];
    if (ch === ESC) {
      i = sequenceEnd(output, i);
      continue;
    }
    const code = output.codePointAt(i)!;
    const char = String.fromCodePoint(code);
    i += char.length;
    if (ch === "\n") {
      lines.push(line.join(""));
      line = [];
      col = 0;
    } else if (ch === "\r") col = 0;
    else if (ch === "\b") col = Math.max(0, col - 1);
    else if (ch === "\t" || (code >= 0x20 && code !== 0x7f && !(code >= 0x80 && code < 0xa0))) {
      while (line.length < col) line.push(" ");
      line[col++] = char;
    }
  }
  lines.push(line.join(""));
  return lines.map((l) => l.replace(/[ \t]+$/, "")).join("\n");
}

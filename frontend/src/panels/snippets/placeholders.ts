// {{name}} placeholders of a snippet: an ASCII letter, then letters, digits,
// underscores and hyphens. Anything else between braces is plain text.
const PLACEHOLDER = /\{\{([A-Za-z][A-Za-z0-9_-]*)\}\}/g;

/** The distinct names, in order of first appearance. */
export function snippetVariables(command: string): string[] {
  const names: string[] = [];
  for (const m of command.matchAll(PLACEHOLDER)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}

/** Every placeholder replaced by its value, or by nothing when none was entered. */
export function resolveSnippet(command: string, values: Readonly<Record<string, string>>): string {
  return command.replace(PLACEHOLDER, (_, name: string) => (Object.hasOwn(values, name) ? values[name] : ""));
}

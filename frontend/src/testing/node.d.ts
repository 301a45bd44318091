// The little of Node the tests use to ask this system itself (the page's
// build has no Node types).
declare module "node:child_process" {
  export function execFileSync(file: string, args: string[], options: { encoding: "utf8"; maxBuffer?: number }): string;
}

import { describe, expect, it } from "vitest";
import { childPath, newHost, parentPath, parseTags, summaryLine, visibleHosts, type HostView, type SshHost } from "./model";

const host = (name: string, extra: Partial<SshHost> = {}): SshHost => ({
  ...newHost(),
  id: name.length,
  name,
  host: `${name}.example`,
  user: "deploy",
  ...extra,
});

const HOSTS = [
  host("web", { group: "prod", tags: ["nginx"], lastConnected: 100 }),
  host("Api", { group: "prod", favourite: true, lastConnected: 300 }),
  host("db", { group: "data", user: "postgres" }),
  host("build", { group: "", favourite: true, lastConnected: 200, tags: ["ci", "Linux"] }),
];

describe("visibleHosts", () => {
  const cases: [string, HostView, string[]][] = [
    ["", "list", ["Api", "build", "db", "web"]],
    ["", "grid", ["Api", "build", "db", "web"]],
    ["", "grouped", ["build", "db", "web", "Api"]],
    ["", "recent", ["Api", "build", "web"]],
    ["", "favourites", ["Api", "build"]],
    ["PROD", "list", ["Api", "web"]],
    ["postgres", "list", ["db"]],
    ["linux", "list", ["build"]],
    ["nginx", "favourites", []],
    ["example", "recent", ["Api", "build", "web"]],
    ["deploy@", "list", []],
  ];
  it.each(cases)("search %j in view %s", (search, view, names) => {
    expect(visibleHosts(HOSTS, search, view).map((h) => h.name)).toEqual(names);
  });

  it("leaves the loaded list untouched", () => {
    const before = HOSTS.map((h) => h.name);
    visibleHosts(HOSTS, "", "recent");
    expect(HOSTS.map((h) => h.name)).toEqual(before);
  });
});

describe("card summary", () => {
  it.each([
    [host("a"), "Ungrouped · agent · status unknown"],
    [host("b", { group: "prod", authMethod: "key", latencyMs: 12 }), "prod · key · reachable · 12ms"],
  ])("%#", (h, line) => expect(summaryLine(h)).toBe(line));
});

describe("remote paths", () => {
  it.each([
    [".", "."],
    ["/", "/"],
    ["/var", "/"],
    ["/var/log", "/var"],
    ["logs/app", "logs"],
    ["logs", "."],
    ["", "."],
    ["/srv/", "/srv"],
  ])("Up from %j goes to %j", (from, to) => expect(parentPath(from)).toBe(to));

  it.each([
    [".", "a.txt", "./a.txt"],
    ["/srv/", "a.txt", "/srv/a.txt"],
    ["/", "a.txt", "/a.txt"],
    ["/srv", "a.txt", "/srv/a.txt"],
  ])("a name in %j", (dir, name, path) => expect(childPath(dir, name)).toBe(path));
});

it.each([
  ["a, b ,, c ", ["a", "b", "c"]],
  ["", []],
  [" , ", []],
])("tags %j", (text, tags) => expect(parseTags(text)).toEqual(tags));

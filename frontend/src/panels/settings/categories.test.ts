import { describe, expect, it } from "vitest";
import { listedCategories, showsInterfaceTheme, withProfileScheme } from "./categories";

describe("settings search", () => {
  it.each([
    ["", 12],
    ["quake", ["Advanced"]],
    ["font", ["Terminal"]],
    ["zzz", []],
    ["SKILL", ["Skills"]],
    ["s", 10],
  ])("%j lists %j", (search, want) => {
    const names = listedCategories(search).map((c) => c.name);
    if (typeof want === "number") expect(names).toHaveLength(want);
    else expect(names).toEqual(want);
  });

  it.each([
    ["", "General", true],
    ["session", "Terminal", true],
    ["font", "Terminal", false],
    ["term", "Terminal", true],
    ["zzz", "General", false],
  ])("Interface theme row for %j in %s: %s", (search, selected, shown) =>
    expect(showsInterfaceTheme(search, selected)).toBe(shown),
  );
});

describe("profile schemes", () => {
  const profiles = [
    { name: "a", command: "bash", args: [], colorScheme: "dracula" },
    { name: "b", command: "zsh", args: [] },
  ];
  it("sets a scheme on one profile and removes the key for the global scheme", () => {
    expect(withProfileScheme(profiles, 1, "nord")[1]).toEqual({ name: "b", command: "zsh", args: [], colorScheme: "nord" });
    const global = withProfileScheme(profiles, 0, "");
    expect("colorScheme" in global[0]).toBe(false);
    expect(global[1]).toBe(profiles[1]);
  });
});

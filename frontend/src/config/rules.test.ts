import { describe, expect, it } from "vitest";
import rulesText from "../../../tests/config/config_rules.json?raw";
import { FIELD_LABELS } from "./labels";
import { checkConfig, DEFAULT_CONFIG, type AppConfig } from "./schema";

// The back end's set_config refuses a change the page's check would refuse in
// its answer, before anything is written; both sides run this one table
// (tests/config/config_file_test.cpp reads it too).
type Case = { partial: Record<string, unknown>; refused: string | null };
const table = JSON.parse(rulesText) as {
  cases: Case[];
};

describe("the page and the back end refuse the same configurations", () => {
  it.each(table.cases.map((c) => [JSON.stringify(c.partial), c] as const))("%s", (_, c) => {
    const checked = checkConfig({ ...DEFAULT_CONFIG, ...c.partial });
    expect(checked.ok ? null : "refused").toBe(c.refused === null ? null : "refused");
  });

  it("has a refused case for every key the page checks", () => {
    const refusedKeys = new Set(table.cases.filter((c) => c.refused !== null).flatMap((c) => Object.keys(c.partial)));
    expect(Object.keys(DEFAULT_CONFIG).filter((k) => !refusedKeys.has(k))).toEqual([]);
  });

  it("names a field the way the settings panel labels it, where a text names the key", () => {
    for (const { refused } of table.cases) {
      const named = refused?.match(/^(.*?) \((\w+)\)/);
      if (named) expect(named[1], refused!).toBe(FIELD_LABELS[named[2] as keyof AppConfig]);
    }
  });
});

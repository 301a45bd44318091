import { describe, expect, it } from "vitest";
import rulesText from "../../../../tests/ssh/host_rules.json?raw";
import { FORM_LABELS, formErrorOf, formProblem, type FormField } from "./formErrors";
import { newHost } from "./model";

// The back end's refusals of a host (tests/ssh/config_io_test.cpp holds it to
// the same table), each of which the form shows at the field it concerns.
type Case = { fields: Record<string, unknown>; field: FormField; refused: string };
const table = JSON.parse(rulesText) as { cases: Case[] };

describe("a refused host is told at its field, in the form's words", () => {
  it.each(table.cases.map((c) => [c.refused, c] as const))("%s", (_, c) => {
    const shown = formErrorOf(c.refused);
    expect(shown.field).toBe(c.field);
    expect(shown.text.startsWith(`${FORM_LABELS[c.field]} `)).toBe(true);
    expect(shown.text).not.toMatch(/SSH host|identityFile|proxyJump/);
  });

  it.each([
    ["UNIQUE constraint failed: ssh_hosts.name", "name", "Name is already taken by another host"],
    ["SSH host color contains a control character", null, "SSH host color contains a control character"],
    ["keyring locked", null, "keyring locked"],
  ])("%s", (text, field, shown) => expect(formErrorOf(text)).toEqual({ field, text: shown }));
});

it.each([
  [{ name: " " }, { field: "name", text: "Name is required" }],
  [{ user: "" }, { field: "user", text: "User is required" }],
  [{ port: 0 }, { field: "port", text: "Port must be 1 to 65535" }],
  [{ authMethod: "key" as const }, { field: "identityFile", text: "Identity file is required for key authentication" }],
  [{ name: "My server" }, null],
])("the form's own check of %j", (extra, problem) =>
  expect(formProblem({ ...newHost(), name: "n", host: "h", user: "u", ...extra })).toEqual(problem),
);

import { describe, expect, it } from "vitest";
import { resolveSnippet, snippetVariables } from "./placeholders";

describe("snippet placeholders", () => {
  it.each([
    ["docker logs {{container}} --tail {{lines}}", ["container", "lines"], { container: "web" }, "docker logs web --tail "],
    ["echo {{env}} && deploy {{env}}", ["env"], { env: "dev" }, "echo dev && deploy dev"],
    ["keep {{1x}} and {{ name }} and {{}}", [], {}, "keep {{1x}} and {{ name }} and {{}}"],
    ["{{b}}{{a-1}}{{b}}{{c_2}}", ["b", "a-1", "c_2"], { b: "B", "a-1": "A" }, "BAB"],
    ["{{{x}}}", ["x"], { x: "1" }, "{1}"],
    ["{{toString}} {{constructor}}", ["toString", "constructor"], {}, " "],
    ["line1 {{a}}\nline2 {{a}}", ["a"], { a: "z" }, "line1 z\nline2 z"],
  ])("%j", (command, names, values, resolved) => {
    expect(snippetVariables(command)).toEqual(names);
    expect(resolveSnippet(command, values)).toBe(resolved);
  });
});

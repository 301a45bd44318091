import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { RiskDialog } from "./RiskDialog";

afterEach(cleanup);

describe("RiskDialog", () => {
  it.each([
    ["rm -rf node_modules", "button-danger"],
    ["rm -r build", "button-primary"],
  ])("%s: Run command is drawn as %s", (command, look) => {
    render(<RiskDialog command={command} open onOpenChange={() => {}} onConfirm={() => {}} />);
    expect(screen.getByRole("button", { name: "Run command" }).className).toBe(look);
  });
});

import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { StatusBadge } from "./StatusBadge";

afterEach(cleanup);

it.each([
  ["connected", "● Connected"],
  ["disconnected", "● Disconnected"],
  ["starting", "● Starting"],
  ["waiting", "● Waiting"],
  ["needs-permission", "● Needs permission"],
  ["error", "● Error"],
  ["unsupported", "● Unsupported"],
  ["not-detected", "● Not detected"],
])("%s reads %s", (status, text) => {
  const { container } = render(<StatusBadge status={status} />);
  const badge = container.querySelector(".status-badge")!;
  expect([badge.getAttribute("data-status"), badge.textContent]).toEqual([status, text]);
});

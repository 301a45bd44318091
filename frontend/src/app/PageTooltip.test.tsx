import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PageTooltip, TOOLTIP_DELAY_MS } from "./PageTooltip";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function page() {
  return render(
    <>
      <button title="Pane actions">•••</button>
      <button title="  ">blank</button>
      <span title="Outer">
        <b>inner</b>
      </span>
      <PageTooltip />
    </>,
  );
}

const rest = () => act(() => void vi.advanceTimersByTime(TOOLTIP_DELAY_MS));
const tip = () => screen.queryByRole("tooltip")?.textContent ?? null;

describe("PageTooltip", () => {
  it("shows an element's title once the pointer rests, also from inside it, never an empty one", () => {
    page();
    const cases: [string, string | null][] = [
      ["•••", "Pane actions"],
      ["blank", null],
      ["inner", "Outer"],
    ];
    for (const [text, shown] of cases) {
      fireEvent.pointerOver(screen.getByText(text));
      expect(tip()).toBeNull();
      rest();
      expect(tip()).toBe(shown);
    }
  });

  it("goes at a press and never shows while a menu is open, which hides it as it opens", async () => {
    page();
    const button = screen.getByText("•••");
    fireEvent.pointerOver(button);
    rest();
    fireEvent.pointerDown(button);
    expect(tip()).toBeNull();

    fireEvent.pointerOver(document.body);
    fireEvent.pointerOver(button);
    rest();
    expect(tip()).toBe("Pane actions");
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    await act(async () => {
      document.body.appendChild(menu);
      await Promise.resolve();
    });
    expect(tip()).toBeNull();
    fireEvent.pointerOver(document.body);
    fireEvent.pointerOver(button);
    rest();
    expect(tip()).toBeNull();
    menu.remove();
  });
});

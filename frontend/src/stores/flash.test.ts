import { afterEach, describe, expect, it, vi } from "vitest";
import { FLASH_MS, copyWithNotice, flash, useFlashStore } from "./flash";

afterEach(() => vi.useRealTimers());

describe("short notices", () => {
  it("show the newest text and go by themselves", () => {
    vi.useFakeTimers();
    flash("Copied to clipboard");
    flash("Opening http://localhost:5173 in the browser");
    expect(useFlashStore.getState().text).toBe("Opening http://localhost:5173 in the browser");
    vi.advanceTimersByTime(FLASH_MS - 1);
    expect(useFlashStore.getState().text).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(useFlashStore.getState().text).toBeNull();
  });

  it.each([
    ["a copy that works", () => Promise.resolve(), undefined, "Done", null],
    ["a failed copy", () => Promise.reject(new Error("denied")), undefined, "Could not copy to the clipboard", null],
    ["a failed call with its own report", () => Promise.reject("history_export failed"), true, null, "history_export failed"],
  ])("%s", async (_name, copy, own, notice, reported) => {
    useFlashStore.setState({ text: null });
    let got: unknown = null;
    await copyWithNotice(copy, "Done", own ? (e) => (got = e) : undefined);
    expect(useFlashStore.getState().text).toBe(notice);
    expect(got).toBe(reported);
  });
});

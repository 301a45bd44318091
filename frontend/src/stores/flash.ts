import { create } from "zustand";

/** How long a short notice ("Copied", "Opening …") stays up. */
export const FLASH_MS = 2500;

export type FlashState = {
  /** The notice shown, and a counter so the same text twice restarts its time. */
  text: string | null;
  serial: number;
};

export const useFlashStore = create<FlashState>(() => ({ text: null, serial: 0 }));

let timer: ReturnType<typeof setTimeout> | undefined;

/** Shows a short notice that the action did what it says; it goes by itself. */
export function flash(text: string): void {
  clearTimeout(timer);
  useFlashStore.setState((s) => ({ text, serial: s.serial + 1 }));
  timer = setTimeout(() => useFlashStore.setState({ text: null }), FLASH_MS);
}

/**
 * Copies through `copy` and says so. A failure goes to `failed` when given
 * (a back-end call that produced the text), else it is said the same way.
 */
export async function copyWithNotice(
  copy: () => Promise<void>,
  done = "Copied to clipboard",
  failed?: (error: unknown) => void,
): Promise<void> {
  try {
    await copy();
    flash(done);
  } catch (e) {
    if (failed) failed(e);
    else flash("Could not copy to the clipboard");
  }
}

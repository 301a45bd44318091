// Real keys and pointer through XTEST (xdotool), as a user's devices send them.
import { execFileSync } from "node:child_process";
import { waitFor } from "./driver.mjs";

export const xdotool = (...args) => execFileSync("xdotool", args, { env: process.env }).toString();

// Real keys: text typed key by key, and single chords ("ctrl+shift+p").
export const typeKeys = (text) => xdotool("type", "--delay", "20", text);
export const pressKey = (key) => xdotool("key", key);

// Gives each keysym (e.g. "eacute") a key of its own on the display's keymap,
// so that pressKey sends it as a plain key. Call before the app starts: typed
// without a key of its own, xdotool remaps a key just before pressing it,
// and a window that has not yet read the new map gets another character.
export function mapKeysyms(...keysyms) {
  const free = execFileSync("xmodmap", ["-pke"], { env: process.env })
    .toString()
    .split("\n")
    .map((line) => /^keycode\s+(\d+) =\s*$/.exec(line)?.[1])
    .filter((code) => code !== undefined && Number(code) > 8);
  if (free.length < keysyms.length) throw new Error(`no free key for ${keysyms.join(", ")}`);
  for (const [i, keysym] of keysyms.entries())
    execFileSync("xmodmap", ["-e", `keycode ${free[i]} = ${keysym}`], { env: process.env });
}

// A window's id, top-left corner on the screen and width.
export function geometryOf(id) {
  const text = xdotool("getwindowgeometry", "--shell", id);
  const field = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, "m").exec(text)?.[1] ?? NaN);
  return { id, x: field("X"), y: field("Y"), width: field("WIDTH") };
}

// The page's own window, not a helper window of the toolkit that carries the
// same name.
export function windowOrigin() {
  const ids = xdotool("search", "--onlyvisible", "--name", "^Ulvaro$").trim().split("\n");
  const found = ids.map(geometryOf).find((g) => g.width >= 640 && Number.isFinite(g.x) && Number.isFinite(g.y));
  if (!found) throw new Error(`no Ulvaro window among ${ids.join(", ")}`);
  return found;
}

// The window must hold the X focus for xdotool's keys to reach it.
export async function activateWindow(app) {
  const { id } = windowOrigin();
  xdotool("windowactivate", "--sync", id);
  await waitFor(() => app.execute("return document.hasFocus()"), { what: "the window focused" });
}

// Real keys and pointer through XTEST (xdotool), as a user's devices send them.
import { execFileSync } from "node:child_process";
import { waitFor } from "./driver.mjs";

export const xdotool = (...args) => execFileSync("xdotool", args, { env: process.env }).toString();

// Real keys: text typed key by key, and single chords ("ctrl+shift+p").
export const typeKeys = (text) => xdotool("type", "--delay", "20", text);
export const pressKey = (key) => xdotool("key", key);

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

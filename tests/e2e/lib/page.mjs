// Page helpers for the end-to-end tests: elements, the pane's terminal, and
// read access to the page's stores through its inspector.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { typeKeys } from "./devices.mjs";
import { waitFor } from "./driver.mjs";
import { captureScreen, savePng } from "./screen.mjs";

export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const ENTER = "\uE007";

export async function find(app, css) {
  const el = await app.post("/element", { using: "css selector", value: css });
  return el[ELEMENT];
}
export const click = async (app, css) => app.post(`/element/${await find(app, css)}/click`);
export const typeInto = async (app, paneId, text) =>
  app.post(`/element/${await find(app, `.pane-shell[data-pane-id="${paneId}"] .xterm-helper-textarea, .terminal-box[data-pane-id="${paneId}"] .xterm-helper-textarea`)}/value`, {
    text,
  });

export const inspect = (app, body, args = []) =>
  app.execute(`const i = window.__ulvaroInspect; const args = arguments; ${body}`, args);
export const layout = (app) => inspect(app, "const s = i.layout.getState(); return { tabs: s.tabs, activeTabId: s.activeTabId };");
export const sessions = (app) => inspect(app, "return Object.values(i.sessions.getState().sessions);");
export const paneText = (app, paneId) => inspect(app, "return i.paneText(args[0]);", [paneId]);

// A pane's box (its cell grid and the edge around it) on the screen, in screen pixels.
export async function paneRect(app, paneId) {
  const win = await app.windowRect();
  const box = await inspect(
    app,
    `const r = document.querySelector('.terminal-box[data-pane-id="' + args[0] + '"]').getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    [paneId],
  );
  return { x: win.x + box.x, y: win.y + box.y, width: box.width, height: box.height };
}
// The pane whose terminal holds the keyboard focus, or null.
export const focusedPane = (app) =>
  app.execute("return document.activeElement?.closest?.('.terminal-box')?.dataset.paneId ?? null;");
export const activePaneId = async (app) => {
  const { tabs, activeTabId } = await layout(app);
  return tabs.find((t) => t.id === activeTabId)?.activePaneId;
};

export async function waitForText(app, paneId, pattern, what) {
  return waitFor(async () => pattern.test((await paneText(app, paneId)) ?? ""), { what });
}

// Types a command with real keys and waits for its output line.
export async function typedReachesShell(app, paneId, tag) {
  typeKeys(`echo ${tag}-$((40+2))\n`);
  await waitForText(app, paneId, new RegExp(`^${tag}-42$`, "m"), `${tag} typed into pane ${paneId}`);
}

// XPath literal for any text (quotes of both kinds included).
function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split("'").map((p) => `'${p}'`).join(`, "'", `)})`;
}

/** The element whose own text is `text` (white space folded), optionally below a CSS-located element. */
export async function findByText(app, text, { tag = "*", within } = {}) {
  const xpath = `.//${tag}[normalize-space()=${xpathText(text)}]`;
  if (!within) {
    const el = await app.post("/element", { using: "xpath", value: xpath.slice(1) });
    return el[ELEMENT];
  }
  const root = await find(app, within);
  const el = await app.post(`/element/${root}/element`, { using: "xpath", value: xpath });
  return el[ELEMENT];
}

/** Clicks the button with that text, as a pointer would. */
export async function clickButton(app, text, within) {
  const id = await findByText(app, text, { tag: "button", within });
  return app.post(`/element/${id}/click`);
}

/** Types into the field that has that label (the label's own text). */
export async function typeIntoLabelled(app, label, text) {
  const el = await app.post("/element", {
    using: "xpath",
    value: `//label[span[normalize-space()=${xpathText(label)}]]//*[self::input or self::textarea or self::select]`,
  });
  return app.post(`/element/${el[ELEMENT]}/value`, { text });
}

/** Opens a side panel from the activity bar. */
export const openPanel = (app, label) => click(app, `.activity-bar button[aria-label="${label}"]`);

/** The text of every element matching a CSS selector. */
export const texts = (app, css) =>
  app.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);", [css]);

// Saves what the screen shows when ULVARO_E2E_SHOTS names a folder, for a
// person to look at. Taken from the X server, not the driver: the driver's
// screenshots stop answering after its first click here, and the screen also
// shows the window's own dialogs.
export function shot(name) {
  const dir = process.env.ULVARO_E2E_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  savePng(captureScreen(), join(dir, `${name}.png`));
}

// The system clipboard's text. The page may read it only on a user's click, so the
// test adds a probe button of its own and clicks it.
export async function readClipboard(app) {
  await app.execute(`const b = document.createElement("button");
    b.id = "clipboard-probe";
    b.textContent = "probe";
    b.style = "position:fixed;bottom:40px;right:40px;z-index:99999";
    b.onclick = () => navigator.clipboard.readText().then((t) => (b.dataset.text = t), (e) => (b.dataset.text = "error: " + e));
    document.body.appendChild(b);`);
  await click(app, "#clipboard-probe");
  const text = await waitFor(() => app.execute("return document.getElementById('clipboard-probe').dataset.text"), {
    what: "the clipboard's text",
  });
  await app.execute("document.getElementById('clipboard-probe').remove()");
  return text;
}

// The contrast ratio of an element's text against what lies behind it, as drawn:
// backgrounds composed up the tree, the text faded by any opacity on the way.
export const contrast = (app, css) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
     const rgba = (c) => { const v = c.match(/[\\d.]+/g).map(Number); return [v[0], v[1], v[2], v[3] ?? 1]; };
     const over = (top, under) => top.slice(0, 3).map((v, i) => v * top[3] + under[i] * (1 - top[3]));
     const layers = [];
     let opacity = 1;
     for (let e = el; e; e = e.parentElement) {
       const s = getComputedStyle(e);
       opacity *= Number(s.opacity);
       const b = rgba(s.backgroundColor);
       if (b[3] > 0) layers.push(b);
       if (b[3] === 1) break;
     }
     let bg = [255, 255, 255];
     for (const l of layers.reverse()) bg = over(l, bg);
     const fg = rgba(getComputedStyle(el).color);
     const text = over([fg[0], fg[1], fg[2], fg[3] * opacity], bg);
     const lum = (c) => { const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
     const [a, b] = [lum(text), lum(bg)];
     return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);`,
    [css],
  );

// Ends an app that took real X key input: its driver's session end can then
// hang, so the window's own Close ends the app first.
export async function closeAfterKeys(app) {
  await app.execute("document.querySelector('button[aria-label=\"Close\"]').click()").catch(() => {});
  await waitFor(() => app.title().then(() => false, () => true), { what: "the window to close" }).catch(() => {});
  await app.close();
}

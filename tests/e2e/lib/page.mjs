// Page helpers for the end-to-end tests: elements, the pane's terminal, and
// read access to the page's stores through its inspector.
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
export const activePaneId = async (app) => {
  const { tabs, activeTabId } = await layout(app);
  return tabs.find((t) => t.id === activeTabId)?.activePaneId;
};

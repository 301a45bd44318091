import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });

// jsdom gaps the widget relies on: size observation and media queries.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoResizeObserver as unknown as typeof ResizeObserver;

window.matchMedia ??= ((query: string) => ({
  matches: false,
  media: query,
  addListener() {},
  removeListener() {},
  addEventListener() {},
  removeEventListener() {},
  onchange: null,
  dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

// jsdom does not lay out, so it has nothing to scroll into view.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};

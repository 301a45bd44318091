import { afterEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { NATIVE_DROP_EVENT, subscribeFileDrops } from "./drops";

let backend: ScriptedBackend | undefined;
const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const c of cleanups.splice(0)) c();
  backend?.remove();
  backend = undefined;
  document.body.innerHTML = "";
});

function target(parent: HTMLElement = document.body) {
  const el = document.createElement("div");
  parent.appendChild(el);
  const got: string[][] = [];
  cleanups.push(subscribeFileDrops(el, (paths) => got.push(paths)));
  return { el, got };
}

function domDrop(el: HTMLElement, names: string[]) {
  const event = new Event("drop", { bubbles: true, cancelable: true });
  const files = names.map((name) => ({ name }));
  Object.defineProperty(event, "dataTransfer", { value: { types: ["Files"], files } });
  el.dispatchEvent(event);
  return event;
}

describe("file drops", () => {
  it("in the window shell, the innermost target under the drop point takes the native paths", () => {
    backend = installBackend();
    const outer = target();
    const inner = target(outer.el);
    const other = target();
    const hit = document.createElement("span");
    inner.el.appendChild(hit);
    document.elementFromPoint = vi.fn(() => hit);
    window.dispatchEvent(new CustomEvent(NATIVE_DROP_EVENT, { detail: { x: 5, y: 6, paths: ["/tmp/a b", "/x"] } }));
    expect(document.elementFromPoint).toHaveBeenCalledWith(5, 6);
    expect([inner.got, outer.got, other.got]).toEqual([[["/tmp/a b", "/x"]], [], []]);
    // The view's own drop, with names only, is stopped and adds nothing.
    expect(domDrop(inner.el, ["a b"]).defaultPrevented).toBe(true);
    expect(inner.got).toHaveLength(1);
  });

  it("in a plain browser only the names are known", () => {
    const t = target();
    expect(domDrop(t.el, ["notes.txt"]).defaultPrevented).toBe(true);
    expect(t.got).toEqual([["notes.txt"]]);
  });
});

// Files dropped on an element, as full paths. Each drop target subscribes
// here, so how the paths reach the page is decided in one place: in the
// window shell, the native drop announces the paths and the point of the
// drop ("ulvaro:file-drop") just before the web view's own drop event, which
// carries only names; in a plain browser the names are all there is.
import { hasWindowShell } from "../shell";

export type DropHandler = (paths: string[]) => void;

export const NATIVE_DROP_EVENT = "ulvaro:file-drop";

type NativeDrop = { x: number; y: number; paths: string[] };

const targets = new Map<HTMLElement, DropHandler>();
let listening = false;

// The innermost subscribed element under the point takes the paths.
function onNativeDrop(event: Event) {
  const drop = (event as CustomEvent<NativeDrop>).detail;
  if (!drop || !Array.isArray(drop.paths) || drop.paths.length === 0) return;
  const hit = document.elementFromPoint(drop.x, drop.y);
  let best: HTMLElement | null = null;
  for (const el of targets.keys()) {
    if (hit && el.contains(hit) && (!best || best.contains(el))) best = el;
  }
  if (best) targets.get(best)?.(drop.paths.filter((p) => typeof p === "string" && p !== ""));
}

function listenForNativeDrops() {
  if (listening) return;
  listening = true;
  window.addEventListener(NATIVE_DROP_EVENT, onNativeDrop);
}

export function subscribeFileDrops(el: HTMLElement, onPaths: DropHandler): () => void {
  const native = hasWindowShell();
  if (native) {
    listenForNativeDrops();
    targets.set(el, onPaths);
  }
  // The web view offers a desktop drag as files or as its URI list.
  const hasFiles = (e: DragEvent) =>
    Array.from(e.dataTransfer?.types ?? []).some((t) => t === "Files" || t === "text/uri-list");
  const onDragOver = (e: DragEvent) => {
    if (hasFiles(e)) e.preventDefault();
  };
  const onDrop = (e: DragEvent) => {
    if (!hasFiles(e)) return;
    // Never let the view open the file in place of the page.
    e.preventDefault();
    const files = e.dataTransfer?.files;
    if (native || !files || files.length === 0) return;
    const paths = Array.from(files, (f) => f.name).filter(Boolean);
    if (paths.length > 0) onPaths(paths);
  };
  el.addEventListener("dragover", onDragOver);
  el.addEventListener("drop", onDrop);
  return () => {
    if (targets.get(el) === onPaths) targets.delete(el);
    el.removeEventListener("dragover", onDragOver);
    el.removeEventListener("drop", onDrop);
  };
}

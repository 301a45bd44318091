// Files dropped on an element, as full paths. Each drop target subscribes
// here, so how the paths reach the page (the window shell's native drop, or
// a plain browser's file names) is decided in one place.

export type DropHandler = (paths: string[]) => void;

export function subscribeFileDrops(el: HTMLElement, onPaths: DropHandler): () => void {
  const hasFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");
  const onDragOver = (e: DragEvent) => {
    if (hasFiles(e)) e.preventDefault();
  };
  const onDrop = (e: DragEvent) => {
    const files = e.dataTransfer?.files;
    if (!files || files.length === 0) return;
    e.preventDefault();
    const paths = Array.from(files, (f) => (f as File & { path?: string }).path || f.name).filter(Boolean);
    if (paths.length > 0) onPaths(paths);
  };
  el.addEventListener("dragover", onDragOver);
  el.addEventListener("drop", onDrop);
  return () => {
    el.removeEventListener("dragover", onDragOver);
    el.removeEventListener("drop", onDrop);
  };
}

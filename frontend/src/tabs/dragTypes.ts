export const TAB_DRAG_TYPE = "application/x-ulvo-tab";
export const PANE_DRAG_TYPE = "application/x-ulvo-pane";

export function hasType(e: { dataTransfer: DataTransfer | null }, type: string): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes(type);
}

/** The pane a drag carries, or null for anything but {tabId, paneId} texts. */
export function readPaneDrag(text: string): { tabId: string; paneId: string } | null {
  try {
    const value = JSON.parse(text) as unknown;
    if (!value || typeof value !== "object") return null;
    const { tabId, paneId } = value as Record<string, unknown>;
    return typeof tabId === "string" && typeof paneId === "string" ? { tabId, paneId } : null;
  } catch {
    return null;
  }
}

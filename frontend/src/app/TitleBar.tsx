import { askCloseWindow } from "../layout/closeGuard";
import { currentWindow, hasWindowShell } from "../shell";
import { useChromeFilled } from "../stores/chrome";

function windowAction(action: () => Promise<unknown>) {
  return () => {
    if (!hasWindowShell()) return;
    void action().catch(() => {});
  };
}

// A primary press on a drag region moves the window; a double press toggles maximise.
function onDragRegionPress(e: React.MouseEvent) {
  if (e.button !== 0 || !hasWindowShell()) return;
  const target = e.target as Element;
  if (!target.closest("[data-drag-region]") || target.closest("button")) return;
  e.preventDefault();
  const action = e.detail === 2 ? currentWindow.internalToggleMaximize : currentWindow.startDragging;
  void action().catch(() => {});
}

export function TitleBar() {
  const filled = useChromeFilled();
  return (
    <header className="title-bar" data-drag-region onMouseDown={onDragRegionPress}>
      {filled && (
        <>
          <div className="title-brand" data-drag-region>
            <span className="title-logo" aria-hidden="true" data-drag-region>
              <svg viewBox="0 0 16 16" width="16" height="16" data-drag-region>
                <rect width="16" height="16" rx="3" fill="var(--color-accent-primary)" />
                <path d="M4.5 5 L7.5 8 L4.5 11" fill="none" stroke="#fff" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
                <path d="M8.5 11 H11.5" stroke="#fff" strokeWidth="1.6" strokeLinecap="round" />
              </svg>
            </span>
            <span className="title-name" data-drag-region>
              Ulvaro
            </span>
          </div>
          <div className="title-spacer" data-drag-region />
          <div className="title-buttons">
            <button type="button" className="window-button" aria-label="Minimise" title="Minimise" onClick={windowAction(currentWindow.minimize)}>
              <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
                <path d="M1 5.5 H9" stroke="currentColor" strokeWidth="1" />
              </svg>
            </button>
            <button type="button" className="window-button" aria-label="Maximise" title="Maximise" onClick={windowAction(currentWindow.toggleMaximize)}>
              <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
                <rect x="1.5" y="1.5" width="7" height="7" fill="none" stroke="currentColor" strokeWidth="1" />
              </svg>
            </button>
            <button type="button" className="window-button window-close" aria-label="Close" title="Close" onClick={() => void askCloseWindow(windowAction(currentWindow.close))}>
              <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
                <path d="M1.5 1.5 L8.5 8.5 M8.5 1.5 L1.5 8.5" stroke="currentColor" strokeWidth="1" />
              </svg>
            </button>
          </div>
        </>
      )}
    </header>
  );
}

import { useAppNoticesStore } from "../stores/appNotices";

/** What the back end mended by itself, said until the user has read it. */
export function AppNotices() {
  const items = useAppNoticesStore((s) => s.items);
  const dismiss = useAppNoticesStore((s) => s.dismiss);
  if (items.length === 0) return null;
  return (
    <section className="app-notices" aria-label="Notices">
      {items.map((n) => (
        <div key={n.id} className="app-notice" role="alert">
          <p className="app-notice-text">{n.text}</p>
          <button type="button" className="toolbar-button" onClick={() => dismiss(n.id)}>
            Dismiss
          </button>
        </div>
      ))}
    </section>
  );
}

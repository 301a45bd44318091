import { useChromeFilled } from "../stores/chrome";
import { usePanelStore } from "../stores/panel";
import { ACTIVITIES } from "./activities";

export function ActivityBar() {
  const activePanel = usePanelStore((s) => s.activePanel);
  const setPanel = usePanelStore((s) => s.setPanel);
  const filled = useChromeFilled();
  return (
    <nav className="activity-bar" aria-label="Activity panels">
      {filled && ACTIVITIES.map((a) => (
        <button
          key={a.id}
          type="button"
          className="activity-button"
          aria-label={a.label}
          title={a.label}
          data-active={activePanel === a.id}
          onClick={() => setPanel(a.id)}
        >
          <span aria-hidden="true">{a.glyph}</span>
        </button>
      ))}
    </nav>
  );
}

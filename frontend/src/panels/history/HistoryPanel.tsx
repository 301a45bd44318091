import { useEffect, useRef, useState } from "react";
import { copyText } from "../../platform/clipboard";
import { invoke } from "../../shell";
import { copyWithNotice } from "../../stores/flash";
import { errorText } from "../../stores/ids";
import { writeToPane } from "../../terminal/writeToPane";
import { useActivePaneId } from "../activePaneId";
import { ErrorBlock } from "../ErrorBlock";
import { PanelEmpty, SearchField } from "../parts";
import { useReveal } from "../reveal";

export const HISTORY_SEARCH_DELAY_MS = 100;
export const HISTORY_SEARCH_LIMIT = 200;

export type HistoryEntry = {
  id: number;
  command: string;
  cwd: string | null;
  repo: string | null;
  shell: string;
  exitCode: number | null;
  durationMs: number | null;
  timestamp: number;
};

export function historyLine(e: HistoryEntry): string {
  return `${e.shell} · ${new Date(e.timestamp).toLocaleString()} · exit ${e.exitCode ?? "?"}`;
}

export function HistoryPanel() {
  const [query, setQuery] = useState("");
  const [rows, setRows] = useState<HistoryEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<{ heading: string; text: string } | null>(null);
  const actionErrorRef = useReveal<HTMLDivElement>(actionError);
  const [generation, setGeneration] = useState(0);
  const latest = useRef(0);
  const paneId = useActivePaneId();

  useEffect(() => {
    const timer = setTimeout(() => {
      const asked = ++latest.current;
      invoke<HistoryEntry[]>("history_search", { query, cwd: null, limit: HISTORY_SEARCH_LIMIT }).then(
        (found) => {
          // An answer to an older search never replaces a newer one.
          if (asked !== latest.current) return;
          setRows(Array.isArray(found) ? found : []);
          setError(null);
        },
        (e) => {
          if (asked === latest.current) setError(errorText(e));
        },
      );
    }, HISTORY_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, generation]);

  // The clipboard item is handed over at the press and filled when the answer comes.
  const exportAll = () => {
    setActionError(null);
    return copyWithNotice(
      () => copyText(invoke<unknown>("history_export").then((entries) => JSON.stringify(entries, null, 2))),
      "History copied to clipboard as JSON",
      (e) => setActionError({ heading: "History export failed", text: errorText(e) }),
    );
  };
  const clear = async () => {
    setActionError(null);
    try {
      await invoke("history_clear");
    } catch (e) {
      setActionError({ heading: "History clear failed", text: errorText(e) });
      return;
    }
    setGeneration((g) => g + 1);
  };

  return (
    <div className="panel">
      <div className="panel-toolbar">
        <SearchField placeholder="Search command history" value={query} onChange={setQuery} />
        <button type="button" className="panel-button" onClick={() => void exportAll()}>
          Export
        </button>
        <button type="button" className="panel-button" onClick={() => void clear()}>
          Clear
        </button>
      </div>
      {error !== null && <ErrorBlock heading="History search failed" text={error} />}
      {actionError !== null && <ErrorBlock ref={actionErrorRef} heading={actionError.heading} text={actionError.text} />}
      {rows.map((e) => (
        <div key={e.id} className="panel-card" data-history-id={e.id}>
          <code className="panel-code">{e.command}</code>
          <div className="panel-meta">{historyLine(e)}</div>
          <div className="panel-actions">
            <button type="button" disabled={!paneId} onClick={() => paneId && writeToPane(paneId, e.command)}>
              Insert
            </button>
            <button type="button" onClick={() => void copyWithNotice(() => copyText(e.command))}>
              Copy
            </button>
          </div>
        </div>
      ))}
      {rows.length === 0 && (
        <PanelEmpty
          title="No matching history"
          text="Commands appear here after shell integration reports their completion. Secret-like commands are excluded."
        />
      )}
    </div>
  );
}

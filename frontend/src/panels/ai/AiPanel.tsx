import { useEffect, useMemo, useState, type ReactNode } from "react";
import { invoke, listen, type UnlistenFn } from "../../shell";
import { activePane, useLayoutStore } from "../../layout/layoutStore";
import { activePaneCwd, onPaneCommandSettled } from "../../layout/paneCwd";
import { useActivePaneId } from "../activePaneId";
import type { Profile } from "../../config/schema";
import { useAiContextStore, type DetectedAiCli } from "../../stores/aiContext";
import { errorText } from "../../stores/ids";
import { ErrorBlock } from "../ErrorBlock";
import { SearchField, matchesSearch } from "../parts";
import { StatusBadge } from "../StatusBadge";
import "./aiPanel.css";

type WorkspaceScript = { name: string; command: string; kind: string };

const REFRESH_EVENTS = ["repo:changed", "config:changed"] as const;

export function AiPanel() {
  const place = useActivePlace();
  useRefreshWhileShown(place);
  return (
    <div className="panel ai-panel">
      <RefreshButton />
      <ScanError />
      <CliCard />
      <ScriptsCard place={place} />
      <RepositoryCard />
      <SessionCard />
    </div>
  );
}

// What the panel describes is the active pane's folder: it changes with
// another active pane, and may change with each command that ends in it (a
// cd, a checkout, a new manifest), when the pane's folder is read again.
function useActivePlace(): string {
  const paneId = useActivePaneId();
  const [settled, setSettled] = useState(0);
  useEffect(
    () =>
      onPaneCommandSettled((id) => {
        if (id === activePane()?.paneId) setSettled((n) => n + 1);
      }),
    [],
  );
  return `${paneId ?? ""}\u0000${settled}`;
}

const refresh = () => void useAiContextStore.getState().refresh();

// Refreshes on opening, when the active place changes, and on file and
// configuration changes, for as long as the panel is shown.
function useRefreshWhileShown(place: string) {
  useEffect(refresh, [place]);
  useEffect(() => {
    let gone = false;
    const unlisteners: UnlistenFn[] = [];
    for (const name of REFRESH_EVENTS) {
      listen(name, refresh).then(
        (off) => (gone ? off() : unlisteners.push(off)),
        () => {},
      );
    }
    return () => {
      gone = true;
      for (const off of unlisteners) off();
    };
  }, []);
}

function AiSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="ai-section" aria-label={title}>
      <h3 className="ai-section-title">{title}</h3>
      {children}
    </section>
  );
}

function RefreshButton() {
  const loading = useAiContextStore((s) => s.loading);
  const refresh = useAiContextStore((s) => s.refresh);
  return (
    <button type="button" className="button-secondary" disabled={loading} onClick={() => void refresh()}>
      {loading ? "Scanning…" : "Refresh context"}
    </button>
  );
}

function ScanError() {
  const error = useAiContextStore((s) => s.error);
  const refresh = useAiContextStore((s) => s.refresh);
  if (error === null) return null;
  return (
    <ErrorBlock heading="Context scan failed" text={error}>
      <button type="button" className="panel-button" onClick={() => void refresh()}>
        Retry
      </button>
    </ErrorBlock>
  );
}

function CliCard() {
  const clis = useAiContextStore((s) => s.clis);
  const activeCliId = useAiContextStore((s) => s.activeCliId);
  const selectCli = useAiContextStore((s) => s.selectCli);
  return (
    <AiSection title="AI CLI">
      {clis.length === 0 ? (
        <p className="ai-empty">No AI CLI detected. Install Claude Code, Codex, Gemini CLI, or Aider, then refresh.</p>
      ) : (
        <div className="ai-cli-list">
          {clis.map((cli) => (
            <button
              key={cli.id}
              type="button"
              className="ai-cli-button"
              data-active={cli.id === activeCliId}
              onClick={() => selectCli(cli.id)}
            >
              <span className="ai-cli-name">{cli.name}</span>
              <StatusBadge status={cli.status} />
            </button>
          ))}
        </div>
      )}
    </AiSection>
  );
}

function ScriptsCard({ place }: { place: string }) {
  // The folder the list was read for, which its Run buttons start from.
  const [listed, setListed] = useState<{ cwd: string; scripts: WorkspaceScript[] }>({ cwd: ".", scripts: [] });
  const scripts = listed.scripts;
  const [search, setSearch] = useState("");
  const addProfileTab = useLayoutStore((s) => s.addProfileTab);

  useEffect(() => {
    let gone = false;
    void activePaneCwd().then((cwd) =>
      invoke<WorkspaceScript[]>("workspace_scripts", { cwd }).then(
        (list) => !gone && setListed({ cwd, scripts: Array.isArray(list) ? list : [] }),
        () => !gone && setListed({ cwd, scripts: [] }),
      ),
    );
    return () => {
      gone = true;
    };
  }, [place]);

  const shown = useMemo(
    () => scripts.filter((s) => matchesSearch(`${s.name} ${s.command} ${s.kind}`, search)),
    [scripts, search],
  );

  const [runError, setRunError] = useState<string | null>(null);
  const run = (script: WorkspaceScript) => {
    setRunError(null);
    return invoke<Profile>("workspace_script_profile", { cwd: listed.cwd, kind: script.kind, name: script.name }).then(
      (profile) => addProfileTab(profile.name, profile.command, profile.args),
      (e) => setRunError(errorText(e)),
    );
  };

  return (
    <AiSection title="Scripts">
      <SearchField placeholder="Search scripts" label="Search workspace scripts" value={search} onChange={setSearch} />
      {runError !== null && <ErrorBlock heading="Script start failed" text={runError} />}
      {shown.length === 0 ? (
        <p className="ai-empty">No package, Cargo, or Make scripts detected.</p>
      ) : (
        <ul className="card-list ai-script-list">
          {shown.map((s) => (
            <li key={`${s.kind}:${s.name}`} className="ai-script-row">
              <div className="ai-script-text">
                <strong title={s.name}>{s.name}</strong>
                <code title={s.command}>{s.command}</code>
              </div>
              <button type="button" className="panel-button" onClick={() => void run(s)}>
                Run
              </button>
            </li>
          ))}
        </ul>
      )}
    </AiSection>
  );
}

function RepositoryCard() {
  const repo = useAiContextStore((s) => s.repo);
  return (
    <AiSection title="Repository">
      {repo ? (
        <dl className="ai-terms">
          <dt>Name</dt>
          <dd title={repo.name}>{repo.name}</dd>
          <dt>Stack</dt>
          <dd>{[repo.language, repo.framework].filter(Boolean).join(" · ")}</dd>
          <dt>Branch</dt>
          <dd>
            {repo.gitState?.branch ?? "No Git branch"}
            {repo.gitState?.dirty ? " • modified" : ""}
          </dd>
          <dt>Root</dt>
          <dd title={repo.root}>{repo.root}</dd>
        </dl>
      ) : (
        <p className="ai-empty">No repository detected from the current directory.</p>
      )}
    </AiSection>
  );
}

function countOf(cli: DetectedAiCli | undefined, category: "agent" | "skill"): number {
  return cli ? cli.capabilities.filter((c) => c.category === category).length : 0;
}

function SessionCard() {
  const active = useAiContextStore((s) => s.clis.find((c) => c.id === s.activeCliId));
  const servers = useAiContextStore((s) => s.mcpServers);
  const connected = servers.filter((s) => s.status === "connected").length;
  return (
    <AiSection title="Session">
      <dl className="ai-terms">
        <dt>Provider</dt>
        <dd>{active?.name ?? "Not detected"}</dd>
        <dt>Agents</dt>
        <dd>{countOf(active, "agent")}</dd>
        <dt>Skills</dt>
        <dd>{countOf(active, "skill")}</dd>
        <dt>MCP</dt>
        <dd>
          {connected}/{servers.length} connected
        </dd>
      </dl>
    </AiSection>
  );
}

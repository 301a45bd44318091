import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell";
import { type McpServerStatus, useAiContextStore } from "../../stores/aiContext";
import { errorText, msId } from "../../stores/ids";
import { WORDS_FOR_PLATFORM } from "../../platform/words";
import { ErrorBlock } from "../ErrorBlock";
import { Field, PanelEmpty } from "../parts";
import { StatusBadge } from "../StatusBadge";
import { useReveal } from "../reveal";

/** How often the list is asked again while a server runs, so one that exits shows it. */
export const MCP_POLL_MS = 1500;

export type McpServer = {
  id: string;
  name: string;
  transport: "stdio" | "http";
  command: string | null;
  args: string[];
  endpoint: string | null;
  enabled: boolean;
  status: string;
  latencyMs: number | null;
  error: string | null;
};

export function newServer(taken: Iterable<string>): McpServer {
  return {
    id: msId("mcp", taken),
    name: "",
    transport: "stdio",
    command: "",
    args: [],
    endpoint: null,
    enabled: true,
    status: "disconnected",
    latencyMs: null,
    error: null,
  };
}

/** Arguments as one field: split at runs of white space, empty parts dropped. */
export function splitArgs(text: string): string[] {
  return text.split(/\s+/).filter((a) => a.length > 0);
}

export function serverTarget(s: Pick<McpServer, "transport" | "command" | "args" | "endpoint">): string {
  if (s.transport === "http") return s.endpoint ?? "";
  return [s.command ?? "", ...s.args].filter((p) => p.length > 0).join(" ");
}

const asServer = (s: McpServerStatus) => s as unknown as McpServer;

export function McpPanel() {
  const servers = useAiContextStore((s) => s.mcpServers).map(asServer);
  const [editing, setEditing] = useState<McpServer | null>(null);
  const [argsText, setArgsText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [tests, setTests] = useState<Record<string, number>>({});
  const [logs, setLogs] = useState<{ name: string; lines: string[]; serial: number } | null>(null);
  // Each action's result is brought into view, even when it repeats the last one.
  const [errorSerial, setErrorSerial] = useState(0);
  const [formSerial, setFormSerial] = useState(0);
  const errorRef = useReveal<HTMLDivElement>(error === null ? null : errorSerial);
  const formRef = useReveal<HTMLFormElement>(editing === null ? null : formSerial, { field: true });
  const logsRef = useReveal<HTMLElement>(logs?.serial ?? null);
  const logLinesRef = useRef<HTMLPreElement>(null);
  useEffect(() => {
    // The newest line is the one to see.
    const pre = logLinesRef.current;
    if (pre) pre.scrollTop = pre.scrollHeight;
  }, [logs]);

  const running = servers.some((s) => s.status === "connected" || s.status === "starting");
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => {
      invoke<McpServerStatus[]>("mcp_list").then(
        (list) => Array.isArray(list) && useAiContextStore.setState({ mcpServers: list }),
        () => {},
      );
    }, MCP_POLL_MS);
    return () => clearInterval(timer);
  }, [running]);

  const fail = (text: string) => {
    setError(text);
    setErrorSerial((n) => n + 1);
  };
  const refresh = () => useAiContextStore.getState().refresh();
  const edit = (server: McpServer) => {
    setEditing({ ...server, args: [...server.args] });
    setArgsText(server.args.join(" "));
    setFormSerial((n) => n + 1);
  };

  const act = async (command: string, server: McpServer) => {
    setError(null);
    try {
      const answer = await invoke<unknown>(command, { id: server.id });
      if (command === "mcp_test" && typeof answer === "number") setTests((t) => ({ ...t, [server.id]: answer }));
    } catch (e) {
      const starting = command === "mcp_start" || command === "mcp_restart";
      fail(starting ? `MCP server ${server.name} could not start: ${errorText(e)}` : errorText(e));
    }
    await refresh();
  };

  const save = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!editing) return;
    const stdio = editing.transport === "stdio";
    const config = {
      id: editing.id,
      name: editing.name,
      transport: editing.transport,
      command: stdio ? (editing.command ?? "") : null,
      args: editing.args,
      endpoint: stdio ? null : (editing.endpoint ?? ""),
      enabled: editing.enabled,
    };
    setError(null);
    try {
      await invoke("mcp_save", { config });
    } catch (err) {
      fail(errorText(err));
      return;
    }
    setEditing(null);
    await refresh();
  };

  const showLogs = async (server: McpServer) => {
    setError(null);
    try {
      const lines = await invoke<string[]>("mcp_logs", { id: server.id });
      setLogs((prev) => ({ name: server.name, lines: Array.isArray(lines) ? lines : [], serial: (prev?.serial ?? 0) + 1 }));
    } catch (e) {
      fail(errorText(e));
    }
  };

  return (
    <div className="panel">
      <div className="panel-toolbar">
        <button type="button" className="button-secondary" onClick={() => edit(newServer(servers.map((s) => s.id)))}>
          Add MCP server
        </button>
      </div>
      {error !== null && <ErrorBlock ref={errorRef} heading="MCP action failed" text={error} />}
      {editing && (
        <form ref={formRef} className="panel-form" aria-label="MCP server" onSubmit={(e) => void save(e)}>
          <Field label="Name">
            <input
              className="field-input"
              required
              value={editing.name}
              onChange={(e) => setEditing({ ...editing, name: e.target.value })}
            />
          </Field>
          <Field label="Transport">
            <select
              className="field-input"
              value={editing.transport}
              onChange={(e) => setEditing({ ...editing, transport: e.target.value as McpServer["transport"] })}
            >
              <option value="stdio">stdio</option>
              <option value="http">HTTP</option>
            </select>
          </Field>
          {editing.transport === "stdio" ? (
            <>
              <Field label="Command">
                <input
                  className="field-input"
                  required
                  value={editing.command ?? ""}
                  onChange={(e) => setEditing({ ...editing, command: e.target.value })}
                />
              </Field>
              <Field label="Arguments">
                <input
                  className="field-input"
                  value={argsText}
                  onChange={(e) => {
                    setArgsText(e.target.value);
                    setEditing({ ...editing, args: splitArgs(e.target.value) });
                  }}
                />
              </Field>
            </>
          ) : (
            <Field label="Endpoint">
              <input
                className="field-input"
                type="url"
                required
                value={editing.endpoint ?? ""}
                onChange={(e) => setEditing({ ...editing, endpoint: e.target.value })}
              />
            </Field>
          )}
          <p className="panel-note">
            Secrets are stored separately in {WORDS_FOR_PLATFORM.credentialStore} and are never written in this form.
          </p>
          <div className="dialog-actions">
            <button type="button" className="button-secondary" onClick={() => setEditing(null)}>
              Cancel
            </button>
            <button type="submit" className="button-primary">
              Save server
            </button>
          </div>
        </form>
      )}
      {servers.map((s) => {
        const connected = s.status === "connected";
        return (
          <div key={s.id} className="panel-card" data-server-id={s.id}>
            <div className="panel-toolbar">
              <span className="panel-card-title">{s.name}</span>
              <StatusBadge status={s.status} />
            </div>
            <code className="panel-code">{serverTarget(s)}</code>
            {tests[s.id] !== undefined && <div className="panel-meta">{tests[s.id]}ms health-check latency</div>}
            {s.error && <div className="panel-meta mcp-error">{s.error}</div>}
            <div className="panel-actions">
              <button type="button" onClick={() => edit(s)}>
                Edit
              </button>
              <button type="button" onClick={() => void act(connected ? "mcp_stop" : "mcp_start", s)}>
                {connected ? "Stop" : "Start"}
              </button>
              <button type="button" disabled={!connected} onClick={() => void act("mcp_test", s)}>
                Test
              </button>
              <button type="button" disabled={!connected} onClick={() => void act("mcp_restart", s)}>
                Restart
              </button>
              <button type="button" onClick={() => void showLogs(s)}>
                Logs
              </button>
              <button type="button" onClick={() => void act("mcp_remove", s)}>
                Remove
              </button>
            </div>
          </div>
        );
      })}
      {servers.length === 0 && !editing && (
        <PanelEmpty title="No MCP servers" text="Add your first stdio or HTTP MCP server to expose tools to an AI CLI.">
          <button type="button" className="button-secondary" onClick={() => edit(newServer([]))}>
            Add server
          </button>
        </PanelEmpty>
      )}
      {logs && (
        <section ref={logsRef} tabIndex={-1} className="panel-card" aria-label={`${logs.name} logs`}>
          <h3 className="panel-card-title">{logs.name} logs</h3>
          {logs.lines.length > 0 ? (
            <pre ref={logLinesRef} className="dialog-command-preview">
              {logs.lines.join("\n")}
            </pre>
          ) : (
            <p className="panel-meta">No stderr output captured.</p>
          )}
          <div className="panel-actions">
            <button type="button" onClick={() => setLogs(null)}>
              Close logs
            </button>
          </div>
        </section>
      )}
    </div>
  );
}

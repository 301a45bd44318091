import * as Dialog from "@radix-ui/react-dialog";
import { useMemo, useState } from "react";
import { activePane } from "../../layout/layoutStore";
import { RiskDialog } from "../../risk/RiskDialog";
import { type Snippet, type SnippetTarget, useSnippetsStore } from "../../stores/snippets";
import { writeToPane } from "../../terminal/writeToPane";
import { Field, PanelEmpty, SearchField } from "../parts";
import { resolveSnippet, snippetVariables } from "./placeholders";
import { returnFocusOnClose } from "../../terminal/focus";

type Draft = Omit<Snippet, "id">;
const EMPTY_DRAFT: Draft = { name: "", command: "", folder: "General", tags: [], target: "insert" };

export function snippetMatches(s: Snippet, query: string): boolean {
  return `${s.name} ${s.command} ${s.folder} ${s.tags.join(" ")}`.toLowerCase().includes(query.toLowerCase());
}

export function splitTags(text: string): string[] {
  return text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t.length > 0);
}

function SnippetForm({ onClose }: { onClose: () => void }) {
  const add = useSnippetsStore((s) => s.add);
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const [tagsText, setTagsText] = useState("");
  return (
    <form
      className="panel-form"
      aria-label="New snippet"
      onSubmit={(e) => {
        e.preventDefault();
        add(draft);
        onClose();
      }}
    >
      <Field label="Name">
        <input className="field-input" required value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
      </Field>
      <Field label="Command">
        <textarea
          className="field-input"
          required
          placeholder="docker logs {{container}}"
          value={draft.command}
          onChange={(e) => setDraft({ ...draft, command: e.target.value })}
        />
      </Field>
      <Field label="Folder">
        <input className="field-input" value={draft.folder} onChange={(e) => setDraft({ ...draft, folder: e.target.value })} />
      </Field>
      <Field label="Tags">
        <input
          className="field-input"
          value={tagsText}
          onChange={(e) => {
            setTagsText(e.target.value);
            setDraft({ ...draft, tags: splitTags(e.target.value) });
          }}
          onBlur={() => setTagsText(draft.tags.join(", "))}
        />
      </Field>
      <Field label="Default action">
        <select
          className="field-input"
          value={draft.target}
          onChange={(e) => setDraft({ ...draft, target: e.target.value as SnippetTarget })}
        >
          <option value="insert">Insert</option>
          <option value="run-confirm">Run with confirmation</option>
        </select>
      </Field>
      <div className="dialog-actions">
        <button type="button" className="button-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="button-primary">
          Save snippet
        </button>
      </div>
    </form>
  );
}

/** Fills a snippet's variables, then inserts it or hands it to the risk check. */
export function SnippetUseDialog({ snippet, onClose }: { snippet: Snippet | null; onClose: () => void }) {
  const [values, setValues] = useState<Record<string, string>>({});
  const [toRun, setToRun] = useState<{ paneId: string; command: string } | null>(null);
  const names = useMemo(() => (snippet ? snippetVariables(snippet.command) : []), [snippet]);
  const resolved = snippet ? resolveSnippet(snippet.command, values) : "";

  const close = () => {
    setValues({});
    onClose();
  };
  const confirm = () => {
    const target = activePane();
    if (!snippet || !target) return; // no pane to type into: the dialog stays
    close();
    if (snippet.target === "insert") writeToPane(target.paneId, resolved);
    else setToRun({ paneId: target.paneId, command: resolved });
  };

  return (
    <>
      <Dialog.Root open={snippet !== null} onOpenChange={(open) => !open && close()}>
        <Dialog.Portal>
          <Dialog.Overlay className="dialog-overlay" />
          <Dialog.Content className="dialog-content" onCloseAutoFocus={returnFocusOnClose}>
            <Dialog.Title>Fill snippet variables</Dialog.Title>
            <Dialog.Description>Review the resolved command before inserting or running it.</Dialog.Description>
            {names.map((name) => (
              <Field key={name} label={name}>
                <input
                  className="field-input"
                  value={values[name] ?? ""}
                  onChange={(e) => setValues({ ...values, [name]: e.target.value })}
                />
              </Field>
            ))}
            <pre className="dialog-command-preview">{resolved}</pre>
            <div className="dialog-actions">
              <button type="button" className="button-secondary" onClick={close}>
                Cancel
              </button>
              <button type="button" className="button-primary" onClick={confirm}>
                {snippet?.target === "run-confirm" ? "Review and run" : "Insert command"}
              </button>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
      <RiskDialog
        command={toRun?.command ?? ""}
        open={toRun !== null}
        onOpenChange={(open) => !open && setToRun(null)}
        onConfirm={() => toRun && writeToPane(toRun.paneId, `${toRun.command}\r`)}
      />
    </>
  );
}

export function SnippetsPanel() {
  const snippets = useSnippetsStore((s) => s.snippets);
  const remove = useSnippetsStore((s) => s.remove);
  const [query, setQuery] = useState("");
  const [formOpen, setFormOpen] = useState(false);
  const [using, setUsing] = useState<Snippet | null>(null);
  const shown = snippets.filter((s) => snippetMatches(s, query));

  return (
    <div className="panel">
      <div className="panel-toolbar">
        <SearchField placeholder="Search snippets" value={query} onChange={setQuery} />
        <button type="button" className="panel-button" onClick={() => setFormOpen(true)}>
          Add
        </button>
      </div>
      {formOpen && <SnippetForm onClose={() => setFormOpen(false)} />}
      {shown.map((s) => (
        <div key={s.id} className="panel-card" data-snippet-id={s.id}>
          <div className="panel-card-title">{s.name}</div>
          <code className="panel-code">{s.command}</code>
          <div className="panel-meta">
            {s.folder} · {s.tags.length > 0 ? s.tags.join(" · ") : "no tags"}
          </div>
          <div className="panel-actions">
            <button type="button" onClick={() => setUsing(s)}>
              {s.target === "run-confirm" ? "Run" : "Insert"}
            </button>
            <button type="button" onClick={() => remove(s.id)}>
              Delete
            </button>
          </div>
        </div>
      ))}
      {shown.length === 0 && (
        <PanelEmpty title="No snippets" text="Save a command or use variables like {{name}} to create reusable terminal actions.">
          <button type="button" className="button-secondary" onClick={() => setFormOpen(true)}>
            Add snippet
          </button>
        </PanelEmpty>
      )}
      <SnippetUseDialog snippet={using} onClose={() => setUsing(null)} />
    </div>
  );
}

import { useLayoutEffect, useRef, useState } from "react";
import { useConfigStore } from "../config/configStore";
import type { Profile } from "../config/schema";
import { RiskDialog } from "../risk/RiskDialog";
import { useAiDialogStore, type AiActionId } from "../stores/aiDialog";
import { useSnippetsStore } from "../stores/snippets";
import { writeToPane } from "../terminal/writeToPane";
import { outputSize, useBlocksStore, type CommandBlock } from "./blocksStore";
import { plainText } from "./plainText";
import { copyText } from "../platform/clipboard";
import { copyWithNotice } from "../stores/flash";
import "./blocks.css";

export const TRAY_SIZE = 3;
export const SNIPPET_FOLDER = "Saved commands";
const SNIPPET_NAME_LENGTH = 40;

/** Off only when the listed profile for the pane's stored command turns blocks off. */
export function trayEnabled(profiles: readonly Profile[], profileCommand: string | undefined): boolean {
  if (profileCommand === undefined) return true;
  return profiles.find((p) => p.command === profileCommand)?.blocksEnabled !== false;
}

export function formatDuration(ms: number): string {
  return `${(ms / 1000).toFixed(1)}s`;
}

export function aiContext(block: CommandBlock): string {
  return `Command: ${block.command}\nExit: ${block.exitCode ?? "unknown"}\nOutput:\n${plainText(block.output)}`;
}

function copy(text: string) {
  void copyWithNotice(() => copyText(text));
}

function BlockCard({ block, onRunAgain }: { block: CommandBlock; onRunAgain: (command: string) => void }) {
  const failed = block.exitCode !== undefined && block.exitCode !== 0;
  const ask = (action: AiActionId) => useAiDialogStore.getState().openWith(action, aiContext(block));
  return (
    <li className="block-card" data-failed={failed || undefined}>
      <button
        type="button"
        className="block-summary"
        title={block.command}
        aria-expanded={!block.collapsed}
        onClick={() => useBlocksStore.getState().toggleCollapsed(block.paneId, block.id)}
      >
        <span className="block-chevron" aria-hidden="true">
          ›
        </span>
        <span className="block-command">{block.command}</span>
        {block.duration !== undefined && <span className="block-duration">{formatDuration(block.duration)}</span>}
        {block.exitCode !== undefined && (
          <span className="block-exit">{block.exitCode === 0 ? "✓ 0" : `! ${block.exitCode}`}</span>
        )}
      </button>
      {!block.collapsed && (
        <div className="block-actions">
          <button type="button" onClick={() => copy(block.command)}>
            Copy command
          </button>
          <button type="button" disabled={outputSize(block) === 0} onClick={() => copy(plainText(block.output))}>
            Copy output
          </button>
          <button type="button" onClick={() => onRunAgain(block.command)}>
            Run again
          </button>
          <button
            type="button"
            onClick={() =>
              useSnippetsStore.getState().add({
                name: block.command.slice(0, SNIPPET_NAME_LENGTH),
                command: block.command,
                folder: SNIPPET_FOLDER,
                tags: [],
                target: "insert",
              })
            }
          >
            Save snippet
          </button>
          <button type="button" onClick={() => ask("explain-error")}>
            Explain
          </button>
          <button type="button" onClick={() => ask("fix-command")}>
            Fix
          </button>
        </div>
      )}
    </li>
  );
}

/** The pane's last command blocks with their actions, over the pane's lower right corner. */
export function BlocksTray({ paneId, profileCommand }: { paneId: string; profileCommand?: string }) {
  const enabled = useConfigStore((s) => trayEnabled(s.config.profiles, profileCommand));
  const alternate = useBlocksStore((s) => s.alternateScreen[paneId] ?? false);
  const blocks = useBlocksStore((s) => s.blocks[paneId]);
  const [rerun, setRerun] = useState<string | null>(null);
  const list = useRef<HTMLOListElement>(null);
  // A block whose command the terminal has not shown yet is not drawn.
  const shown = blocks?.filter((b) => b.command !== "") ?? [];
  const newest = shown.at(-1)?.id;
  // A tray that scrolls shows its newest card from the top, summary first,
  // also when the pane shrinks under it.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const reveal = () => {
      const card = el.lastElementChild as HTMLElement | null;
      if (card) el.scrollTop = card.offsetTop - el.offsetTop;
    };
    reveal();
    const observer = new ResizeObserver(reveal);
    observer.observe(el);
    return () => observer.disconnect();
  }, [newest]);
  if (!enabled || alternate || shown.length === 0) return null;
  return (
    <section className="blocks-tray" aria-label="Recent command blocks">
      <ol ref={list} className="card-list blocks-list">
        {shown.slice(-TRAY_SIZE).map((b) => (
          <BlockCard key={b.id} block={b} onRunAgain={setRerun} />
        ))}
      </ol>
      <RiskDialog
        command={rerun ?? ""}
        open={rerun !== null}
        onOpenChange={(open) => {
          if (!open) setRerun(null);
        }}
        onConfirm={() => {
          if (rerun !== null) writeToPane(paneId, `${rerun}\r`);
        }}
      />
    </section>
  );
}

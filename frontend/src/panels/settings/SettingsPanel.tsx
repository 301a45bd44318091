import { type ReactNode, useState } from "react";
import { listen, type UnlistenFn } from "../../shell";
import { useConfigStore } from "../../config/configStore";
import { FIELD_LABELS } from "../../config/labels";
import { checkConfig, type AppConfig } from "../../config/schema";
import { WORDS_FOR_PLATFORM } from "../../platform/words";
import { chordConflicts, conflictText, wholeChord } from "../../shortcuts/chords";
import { importSchemeFile } from "../../theme/importTheme";
import { ErrorBlock } from "../ErrorBlock";
import { SearchField } from "../parts";
import { CATEGORIES, listedCategories, showsInterfaceTheme, withProfileScheme } from "./categories";
import { FilePick, NumberField, ShortcutField, TextAreaField, TextField } from "./fields";
import "./settings.css";

export const CONFIG_EXPORT_NAME = "ulvaro-config.json";

const update = (partial: Partial<AppConfig>) => void useConfigStore.getState().update(partial);

function Row({ label, description, children }: { label: string; description: string; children: ReactNode }) {
  return (
    <div className="settings-row">
      <strong>{label}</strong>
      <small>{description}</small>
      <div className="settings-control">{children}</div>
    </div>
  );
}

function TextSetting({ name, k }: { name: string; k: "fontFamily" }) {
  const stored = useConfigStore((s) => s.config[k]);
  return <TextField name={name} stored={stored} send={(text) => useConfigStore.getState().update({ [k]: text })} />;
}

type NumberKey = "fontSize" | "lineHeight" | "scrollback" | "quakeHeight";

function NumberSetting({ name, k, min, max, step }: { name: string; k: NumberKey; min: number; max: number; step?: number }) {
  const stored = useConfigStore((s) => s.config[k]);
  return (
    <NumberField
      name={name}
      stored={stored}
      min={min}
      max={max}
      step={step}
      // An empty field sends no number, which the back end refuses.
      send={(text) => useConfigStore.getState().update({ [k]: text === "" ? null : Number(text) } as Partial<AppConfig>)}
    />
  );
}

function Check({ name, k }: { name: string; k: "restoreSession" | "copyOnSelect" | "cursorBlink" | "quakeAutohide" }) {
  const checked = useConfigStore((s) => s.config[k]);
  return <input type="checkbox" aria-label={name} checked={checked} onChange={(e) => update({ [k]: e.target.checked })} />;
}

function Choice<K extends "theme" | "animationLevel" | "cursorStyle" | "colorScheme">({
  name,
  k,
  options,
}: {
  name: string;
  k: K;
  options: readonly (readonly [string, string])[];
}) {
  const value = useConfigStore((s) => s.config[k]);
  return (
    <select className="field-input" aria-label={name} value={value} onChange={(e) => update({ [k]: e.target.value } as Partial<AppConfig>)}>
      {options.map(([v, label]) => (
        <option key={v} value={v}>
          {label}
        </option>
      ))}
    </select>
  );
}

/** Offers the configuration as a download; resolves to a line naming where the window shell saved it. */
async function exportConfig(config: AppConfig): Promise<string> {
  let settle!: (text: string) => void;
  const ended = new Promise<string>((resolve) => (settle = resolve));
  let offs: UnlistenFn[] = [];
  try {
    // Listening first: the download can end before a later listener is in place.
    offs = await Promise.all([
      listen<{ path: string }>("download:saved", (e) => settle(`Saved ${e.payload.path}`)),
      listen<{ error: string }>("download:failed", (e) => settle(`Export failed: ${e.payload.error}`)),
    ]);
  } catch {
    settle(`Offered ${CONFIG_EXPORT_NAME} for download`); // no window shell to say where it went
  }
  const blob = new Blob([JSON.stringify(config, null, 2)], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = CONFIG_EXPORT_NAME;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  const text = await ended;
  for (const off of offs) off();
  return text;
}

/** A chosen configuration file: applied whole when it is JSON that passes the page's schema. */
export async function importConfigFile(file: File): Promise<boolean> {
  let value: unknown;
  try {
    value = JSON.parse(await file.text());
  } catch {
    return false;
  }
  const checked = checkConfig(value);
  if (!checked.ok) return false;
  await useConfigStore.getState().update(checked.config);
  return true;
}

function General({ search, selected }: { search: string; selected: string }) {
  return (
    <>
      {showsInterfaceTheme(search, selected) && (
        <Row label={FIELD_LABELS.theme} description={`Choose dark, light, or follow ${WORDS_FOR_PLATFORM.systemTheme}.`}>
          <Choice name={FIELD_LABELS.theme} k="theme" options={[["dark", "Dark"], ["light", "Light"], ["system", "System"]]} />
        </Row>
      )}
      <Row label={FIELD_LABELS.restoreSession} description="Reopen tabs, splits, profiles, and working directories on launch.">
        <Check name={FIELD_LABELS.restoreSession} k="restoreSession" />
      </Row>
      <Row label={FIELD_LABELS.animationLevel} description="Controls interface transitions; terminal output is never animated.">
        <Choice
          name={FIELD_LABELS.animationLevel}
          k="animationLevel"
          options={["off", "reduced", "balanced", "expressive"].map((v) => [v, v] as const)}
        />
      </Row>
    </>
  );
}

/** The one-line result of an import or export, read out when it changes. */
function Notice({ text }: { text: string | null }) {
  return (
    <p className="settings-notice" role="status">
      {text}
    </p>
  );
}

function Appearance() {
  const themes = useConfigStore((s) => s.themes);
  const [notice, setNotice] = useState<string | null>(null);
  const [importError, setImportError] = useState<string | null>(null);
  return (
    <>
      <Row label={FIELD_LABELS.colorScheme} description="Live preview for the terminal palette.">
        <Choice name={FIELD_LABELS.colorScheme} k="colorScheme" options={themes.map((t) => [t, t] as const)} />
      </Row>
      <Row label="Import terminal theme" description="Supports Windows Terminal JSON, VS Code JSON, and iTerm2 .itermcolors.">
        <FilePick
          name="Import terminal theme"
          button="Import theme file"
          accept=".json,.itermcolors"
          onFile={(f) =>
            void importSchemeFile(f).then((result) => {
              setImportError(result.ok ? null : result.error);
              setNotice(result.ok ? `Imported “${result.name}” as ${result.fileName}` : null);
            })
          }
        />
      </Row>
      {importError !== null && <ErrorBlock heading="Theme file was not imported" text={importError} />}
      <Notice text={notice} />
    </>
  );
}

function TerminalSettings() {
  return (
    <>
      <Row label={FIELD_LABELS.fontFamily} description="Comma-separated fallback list.">
        <TextSetting name={FIELD_LABELS.fontFamily} k="fontFamily" />
      </Row>
      <Row label={FIELD_LABELS.fontSize} description="6–72 pixels.">
        <NumberSetting name={FIELD_LABELS.fontSize} k="fontSize" min={6} max={72} />
      </Row>
      <Row label={FIELD_LABELS.lineHeight} description="1.0–3.0 multiplier.">
        <NumberSetting name={FIELD_LABELS.lineHeight} k="lineHeight" min={1} max={3} step={0.05} />
      </Row>
      <Row label={FIELD_LABELS.scrollback} description="Maximum retained terminal lines.">
        <NumberSetting name={FIELD_LABELS.scrollback} k="scrollback" min={100} max={1000000} />
      </Row>
      <Row label={FIELD_LABELS.copyOnSelect} description="Copies selected terminal text on mouse release.">
        <Check name={FIELD_LABELS.copyOnSelect} k="copyOnSelect" />
      </Row>
      <Row label={FIELD_LABELS.cursorStyle} description="Shape and blink behavior.">
        <Choice name={FIELD_LABELS.cursorStyle} k="cursorStyle" options={[["block", "Block"], ["bar", "Bar"], ["underline", "Underline"]]} />
        <label className="settings-check">
          <Check name={FIELD_LABELS.cursorBlink} k="cursorBlink" />
          <span>{FIELD_LABELS.cursorBlink}</span>
        </label>
      </Row>
    </>
  );
}

function Profiles() {
  const profiles = useConfigStore((s) => s.config.profiles);
  const themes = useConfigStore((s) => s.themes);
  return (
    <>
      {profiles.map((p, i) => (
        <div key={`${p.name}-${i}`} className="panel-card" data-profile={p.name}>
          <strong>{p.name}</strong>
          <code className="panel-code">{`${p.command} ${p.args.join(" ")}`}</code>
          <label className="dialog-field">
            <span>Color scheme</span>
            <select
              className="field-input"
              value={p.colorScheme ?? ""}
              onChange={(e) => update({ profiles: withProfileScheme(profiles, i, e.target.value) })}
            >
              <option value="">Use global scheme</option>
              {themes.map((t) => (
                <option key={t} value={t}>
                  {t}
                </option>
              ))}
            </select>
          </label>
          <label className="settings-check">
            <input
              type="checkbox"
              checked={p.blocksEnabled !== false}
              onChange={(e) =>
                update({ profiles: profiles.map((q, j) => (j === i ? { ...q, blocksEnabled: e.target.checked } : q)) })
              }
            />
            <span>Command blocks</span>
          </label>
        </div>
      ))}
      <p className="panel-note">Installed shells are detected automatically. Custom profiles are validated through config import.</p>
    </>
  );
}

function Shortcuts() {
  const shortcuts = useConfigStore((s) => s.shortcuts);
  const setShortcut = useConfigStore((s) => s.setShortcut);
  const [typing, setTyping] = useState<{ command: string; text: string } | null>(null);
  // A chord being typed counts as soon as it is whole, so its conflicts show before it is stored.
  const typedChord = typing && wholeChord(typing.text);
  const conflicts = chordConflicts(
    shortcuts.map((s) => (typedChord && s.command === typing.command ? { ...s, keys: typedChord } : s)),
  );
  return (
    <>
      {shortcuts.map((s) => {
        const keys = typedChord && s.command === typing.command ? typedChord : s.keys;
        const conflict = conflictText(conflicts, s.command, keys);
        return (
          <div key={s.command} className="settings-row" data-shortcut={s.command}>
            <strong>{s.label}</strong>
            <small>{s.passthroughInTui ? "Passes through in TUI apps" : s.command}</small>
            <ShortcutField
              label={s.label}
              stored={s.keys}
              onDraft={(text) => setTyping(text === null ? null : { command: s.command, text })}
              onChord={(chord) => setShortcut(s.command, chord)}
            />
            {conflict && <small className="settings-conflict">{conflict}</small>}
          </div>
        );
      })}
    </>
  );
}

function Privacy() {
  const patterns = useConfigStore((s) => s.config.historyExcludePatterns);
  return (
    <>
      <Row label={FIELD_LABELS.historyExcludePatterns} description="Commands matching these patterns are not stored.">
        <TextAreaField
          name={FIELD_LABELS.historyExcludePatterns}
          stored={patterns.join("\n")}
          send={(text) =>
            useConfigStore.getState().update({ historyExcludePatterns: text.split("\n").filter((l) => l.length > 0) })
          }
        />
      </Row>
      <p className="panel-note">API keys, tokens, passwords, passphrases, and secrets are redacted from logs before disk writes.</p>
    </>
  );
}

function Advanced() {
  const config = useConfigStore((s) => s.config);
  const [notice, setNotice] = useState<string | null>(null);
  return (
    <>
      <Row label={FIELD_LABELS.quakeHeight} description="Fraction of the active monitor used by Ctrl+`.">
        <NumberSetting name={FIELD_LABELS.quakeHeight} k="quakeHeight" min={0.2} max={1} step={0.05} />
      </Row>
      <Row label={FIELD_LABELS.quakeAutohide} description="Automatically hides the dropdown when focus moves away.">
        <Check name={FIELD_LABELS.quakeAutohide} k="quakeAutohide" />
      </Row>
      <Row label="Import / export config" description="JSON is validated before any values are saved.">
        <button type="button" className="button-secondary" onClick={() => void exportConfig(config).then(setNotice)}>
          Export JSON
        </button>
        <FilePick name="Import config" button="Import JSON" accept=".json" onFile={(f) => void importConfigFile(f)} />
      </Row>
      <Notice text={notice} />
    </>
  );
}

function CategoryForm({ name, search }: { name: string; search: string }) {
  switch (name) {
    case "General":
      return <General search={search} selected={name} />;
    case "Appearance":
      return <Appearance />;
    case "Terminal":
      return <TerminalSettings />;
    case "Profiles":
      return <Profiles />;
    case "Shortcuts":
      return <Shortcuts />;
    case "Privacy":
      return <Privacy />;
    case "Advanced":
      return <Advanced />;
    default:
      return (
        <p className="panel-note">
          Manage {name} from its dedicated activity panel. Secrets are stored in {WORDS_FOR_PLATFORM.credentialStore} and
          never appear in config.
        </p>
      );
  }
}

// Shortcuts live in the page, not the configuration: their reset is the page's own.
function resetCategory(name: string, keys: (keyof AppConfig)[]) {
  const store = useConfigStore.getState();
  if (name === "Shortcuts") store.resetShortcuts();
  else void store.reset(keys);
}

export function SettingsPanel() {
  const [selected, setSelected] = useState("General");
  const [search, setSearch] = useState("");
  const error = useConfigStore((s) => s.error);
  const category = CATEGORIES.find((c) => c.name === selected) ?? CATEGORIES[0];
  return (
    <div className="panel settings-panel">
      {/* Stays in view while the form scrolls. */}
      <div className="settings-top">
        <SearchField placeholder="Search settings" value={search} onChange={setSearch} />
        <nav className="settings-nav" aria-label="Settings categories">
          {listedCategories(search).map((c) => (
            <button key={c.name} type="button" data-active={c.name === selected} onClick={() => setSelected(c.name)}>
              {c.name}
            </button>
          ))}
        </nav>
      </div>
      <section className="settings-form" aria-label={`${category.name} settings`}>
        <header className="settings-header">
          <h3>{category.name}</h3>
          <small>Changes are validated and saved immediately.</small>
          <button type="button" className="panel-button" onClick={() => resetCategory(category.name, category.keys)}>
            Reset category
          </button>
        </header>
        {error !== null && (
          <div>
            <ErrorBlock heading="Settings were not saved" text={error} />
            <button type="button" className="panel-button" onClick={() => void useConfigStore.getState().load()}>
              Restore last valid config
            </button>
          </div>
        )}
        <CategoryForm name={category.name} search={search} />
      </section>
    </div>
  );
}

import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { CHORD_FIELD_ATTR } from "../../app/windowKeys";
import { recordedChord, wholeChord } from "../../shortcuts/chords";

type SentFieldOptions = {
  /** Typed text goes out after this pause; without it only on Enter, a step or leaving. */
  pauseMs?: number;
  /** Show the stored value again as soon as a send is answered, even with the focus still here. */
  storedAfterSend?: boolean;
};

/**
 * A field whose typing stays local and is sent as a whole: after a pause, on
 * Enter, on leaving (or when the field goes away). While anything typed is
 * unsent or unanswered the field shows the typed text; then the stored value.
 */
export function useSentField(stored: string, send: (text: string) => Promise<void>, options: SentFieldOptions = {}) {
  const [draft, setDraftState] = useState<string | null>(null);
  const draftRef = useRef<string | null>(null);
  const unsent = useRef(false);
  const focused = useRef(false);
  const inFlight = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const latest = useRef({ send, options });
  latest.current = { send, options };

  const setDraft = (text: string | null) => {
    draftRef.current = text;
    setDraftState(text);
  };
  const settle = () => {
    if (inFlight.current === 0 && !unsent.current && (!focused.current || latest.current.options.storedAfterSend)) setDraft(null);
  };
  const flush = () => {
    clearTimeout(timer.current);
    if (!unsent.current || draftRef.current === null) return;
    unsent.current = false;
    inFlight.current++;
    void latest.current.send(draftRef.current).finally(() => {
      inFlight.current--;
      settle();
    });
  };
  const flushRef = useRef(flush);
  flushRef.current = flush;
  useEffect(() => () => flushRef.current(), []);

  return {
    value: draft ?? stored,
    onFocus: () => {
      focused.current = true;
    },
    onBlur: () => {
      focused.current = false;
      flush();
      settle();
    },
    /** Typed text: kept, and sent after the pause when there is one. */
    type: (text: string) => {
      setDraft(text);
      unsent.current = true;
      clearTimeout(timer.current);
      const { pauseMs } = latest.current.options;
      if (pauseMs !== undefined) timer.current = setTimeout(flush, pauseMs);
    },
    /** Sends at once: Enter, or a value stepped by the arrow keys or the spinner. */
    sendNow: (text?: string) => {
      if (text !== undefined) {
        setDraft(text);
        unsent.current = true;
      }
      flush();
    },
  };
}

/**
 * A one-line text sent on a short pause in the typing, on Enter and on
 * leaving; it wraps, so a long value (a font list) shows whole.
 */
export function TextField({ name, stored, send }: { name: string; stored: string; send: (text: string) => Promise<void> }) {
  const f = useSentField(stored, send, { pauseMs: 300 });
  return (
    <textarea
      className="field-input settings-wrap-field"
      aria-label={name}
      rows={2}
      value={f.value}
      onFocus={f.onFocus}
      onBlur={f.onBlur}
      onChange={(e) => f.type(e.target.value.replace(/[\r\n]+/g, " "))}
      onKeyDown={(e) => {
        if (e.key !== "Enter") return;
        e.preventDefault(); // one line: Enter sends
        f.sendNow();
      }}
    />
  );
}

/** A text area sent on a short pause and on leaving (Enter starts a new line). */
export function TextAreaField({ name, stored, send }: { name: string; stored: string; send: (text: string) => Promise<void> }) {
  const f = useSentField(stored, send, { pauseMs: 300 });
  return (
    <textarea
      className="field-input settings-textarea"
      aria-label={name}
      value={f.value}
      onFocus={f.onFocus}
      onBlur={f.onBlur}
      onChange={(e) => f.type(e.target.value)}
    />
  );
}

// A change that typing made, as opposed to a step of the arrow keys or the spinner.
const typed = (e: ChangeEvent<HTMLInputElement>) => {
  const native = e.nativeEvent;
  return typeof InputEvent !== "undefined" && native instanceof InputEvent && native.inputType !== "";
};

/**
 * A number field: digits typed on the way are not sent (8 of 80 would be
 * applied first); the value goes out on Enter, on leaving, or when stepped.
 */
export function NumberField({
  name,
  stored,
  send,
  min,
  max,
  step,
}: {
  name: string;
  stored: number;
  send: (text: string) => Promise<void>;
  min: number;
  max: number;
  step?: number;
}) {
  const f = useSentField(String(stored), send, { storedAfterSend: true });
  const stepKey = useRef(false);
  return (
    <input
      className="field-input"
      type="number"
      aria-label={name}
      min={min}
      max={max}
      step={step}
      value={f.value}
      onFocus={f.onFocus}
      onBlur={f.onBlur}
      onKeyDown={(e) => {
        stepKey.current = e.key === "ArrowUp" || e.key === "ArrowDown";
        if (e.key === "Enter") f.sendNow();
      }}
      onChange={(e) => {
        if (stepKey.current || !typed(e)) f.sendNow(e.target.value);
        else f.type(e.target.value);
      }}
    />
  );
}

/**
 * A shortcut field: a chord pressed while it has the focus is recorded
 * ("Ctrl+Shift+P"); typed text is kept until Enter or leaving and stored only
 * when it names a whole chord. While it has the focus no shortcut fires.
 */
export function ShortcutField({
  label,
  stored,
  onDraft,
  onChord,
}: {
  label: string;
  stored: string;
  /** The text being typed, null when none. */
  onDraft: (text: string | null) => void;
  onChord: (chord: string) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const edit = (text: string | null) => {
    setDraft(text);
    onDraft(text);
  };
  const commit = () => {
    const chord = draft === null ? null : wholeChord(draft);
    if (chord) onChord(chord);
    edit(null);
  };
  return (
    <input
      className="field-input"
      aria-label={`${label} shortcut`}
      {...{ [CHORD_FIELD_ATTR]: "" }}
      value={draft ?? stored}
      onChange={(e) => edit(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        const chord = recordedChord(e.nativeEvent);
        if (chord) {
          e.preventDefault();
          edit(null);
          onChord(chord);
        } else if (e.key === "Enter") {
          e.preventDefault();
          if (draft === null || wholeChord(draft)) commit();
        } else if (e.key === "Escape") {
          edit(null);
        }
      }}
    />
  );
}

/** The page's own button over a hidden file input; the native chooser opens as before. */
export function FilePick({
  name,
  button,
  accept,
  onFile,
}: {
  name: string;
  button: string;
  accept: string;
  onFile: (f: File) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className="button-secondary" onClick={() => input.current?.click()}>
        {button}
      </button>
      <input
        ref={input}
        type="file"
        className="sr-only"
        tabIndex={-1}
        aria-hidden="true"
        aria-label={name}
        accept={accept}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file) onFile(file);
        }}
      />
    </>
  );
}

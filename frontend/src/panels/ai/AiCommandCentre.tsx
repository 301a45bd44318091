import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell";
import { useAiContextStore } from "../../stores/aiContext";
import { AI_ACTIONS, useAiDialogStore, type AiActionId } from "../../stores/aiDialog";
import { errorText } from "../../stores/ids";
import { ErrorBlock } from "../ErrorBlock";
import { useActivePaneId } from "../activePaneId";
import { deliverPrompt, targetTitle } from "./delivery";
import { buildPrompt } from "./prompt";
import "./aiPanel.css";
import { returnFocusOnClose } from "../../terminal/focus";

export const NO_ACTIVE_CLI = "No connected AI CLI is active. Select one in AI context first.";

/** The one command centre of the page, shown while the dialog store says so. */
export function AiCommandCentre() {
  const open = useAiDialogStore((s) => s.open);
  const storeAction = useAiDialogStore((s) => s.action);
  const storeContext = useAiDialogStore((s) => s.context);
  const close = useAiDialogStore((s) => s.close);
  const activePaneId = useActivePaneId();

  const [action, setAction] = useState<AiActionId>(storeAction);
  const [context, setContext] = useState(storeContext);
  const [prepared, setPrepared] = useState("");
  const [consent, setConsent] = useState(false);
  const [error, setError] = useState<{ heading: string | null; text: string } | null>(null);
  // What the last Insert or Send did, in words; and whether one is on its way
  // (a guard, not a disabled button: the pressed button keeps the keyboard).
  const [delivery, setDelivery] = useState<string | null>(null);
  const delivering = useRef(false);
  // A reset or a newer request makes an answer still on its way stale.
  const generation = useRef(0);

  useEffect(() => {
    generation.current++;
    setAction(storeAction);
    setContext(storeContext);
    setPrepared("");
    setConsent(false);
    setError(null);
    setDelivery(null);
  }, [open, storeAction, storeContext]);

  const needsConsent = action === "explain-repo";
  const consented = !needsConsent || consent;

  const prepare = async () => {
    const { clis, activeCliId, repo } = useAiContextStore.getState();
    const cli = clis.find((c) => c.id === activeCliId);
    if (!cli) {
      setError({ heading: null, text: NO_ACTIVE_CLI });
      return;
    }
    setError(null);
    const run = ++generation.current;
    try {
      const answer = await invoke<string>("ai_prepare_prompt", { adapterId: cli.id, prompt: buildPrompt(action, context, repo) });
      if (run === generation.current) setPrepared(answer);
    } catch (e) {
      if (run === generation.current) setError({ heading: "Prompt preparation failed", text: errorText(e) });
    }
  };

  const chooseAction = (next: AiActionId) => {
    generation.current++;
    setAction(next);
    setPrepared("");
  };

  const canWrite = prepared !== "" && activePaneId !== null;

  const deliver = async (submit: boolean) => {
    if (!activePaneId || delivering.current) return;
    delivering.current = true;
    try {
      const done = await deliverPrompt(activePaneId, prepared, submit);
      setDelivery(done.note);
      // Insert leaves the dialog open for a Send or another Insert; a Send
      // that could only insert stays open to say so. Closing gives the keys
      // back to the pane that received the text.
      if (done.submitted) close();
    } finally {
      delivering.current = false;
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content ai-centre" onCloseAutoFocus={returnFocusOnClose}>
          <Dialog.Title>AI command centre</Dialog.Title>
          <Dialog.Description>Prepare context for a detected AI CLI. Nothing is sent or run without a separate action.</Dialog.Description>
          <label className="dialog-field">
            Action
            <select className="field-input" value={action} onChange={(e) => chooseAction(e.target.value as AiActionId)}>
              {AI_ACTIONS.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.label}
                </option>
              ))}
            </select>
          </label>
          <label className="dialog-field">
            Context
            <textarea
              className="field-input ai-centre-context"
              rows={7}
              placeholder="Paste an error, logs, a command, or describe what you need"
              value={context}
              onChange={(e) => setContext(e.target.value)}
            />
          </label>
          {needsConsent && (
            <label className="ai-centre-consent">
              <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
              Allow repository metadata to be sent to the external AI CLI
            </label>
          )}
          {error &&
            (error.heading ? (
              <ErrorBlock heading={error.heading} text={error.text} />
            ) : (
              <p className="ai-centre-error" role="alert">
                {error.text}
              </p>
            ))}
          {prepared !== "" && <pre className="dialog-command-preview ai-centre-preview">{prepared}</pre>}
          <p className="ai-centre-indicator">
            {prepared !== "" ? (
              <>
                <span aria-hidden="true">↗</span> Prepared locally. Sending uses the external AI CLI.
              </>
            ) : (
              "No external request has been made."
            )}
          </p>
          <p className="ai-centre-target">
            {activePaneId ? (
              <>
                Types into pane <strong>{targetTitle(activePaneId)}</strong>
              </>
            ) : (
              "No active terminal pane"
            )}
          </p>
          {delivery !== null && (
            <p className="ai-centre-delivery" role="status">
              {delivery}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" className="button-secondary" disabled={!consented} onClick={() => void prepare()}>
              Prepare prompt
            </button>
            <button
              type="button"
              className="button-secondary"
              disabled={!canWrite}
              onClick={() => void deliver(false)}
            >
              Insert
            </button>
            <button
              type="button"
              className="button-primary"
              disabled={!canWrite || !consented}
              onClick={() => void deliver(true)}
            >
              Send to AI CLI
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

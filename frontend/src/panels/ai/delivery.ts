// Where a prepared prompt goes and how: a shell at its prompt would run every
// line typed into it, so only a pane whose keyboard belongs to another program
// (the AI tool) gets the prompt with its line end.
import { paneShellState } from "../../blocks/paneCommands";
import { useLayoutStore } from "../../layout/layoutStore";
import { findLeaf, tabOfPane } from "../../layout/model";
import { paneForeground } from "../../stores/sessions";
import { paneTitle } from "../../tabs/paneTitle";
import { paneTerminals } from "../../terminal/registry";
import { writeToPane } from "../../terminal/writeToPane";

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/**
 * The prompt as typed into a pane. A program that asked for bracketed pastes gets it as one
 * paste, so its lines arrive as one piece of text; the text cannot end the paste early.
 */
export function promptInput(text: string, bracketed: boolean): string {
  return bracketed ? `${PASTE_START}${text.split(PASTE_END).join("")}${PASTE_END}` : text;
}

/** The title of the pane that receives the text, as its header shows it. */
export function targetTitle(paneId: string): string {
  const tab = tabOfPane(useLayoutStore.getState().tabs, paneId);
  const leaf = tab && findLeaf(tab.rootPane, paneId);
  return leaf ? paneTitle(leaf) : paneId;
}

/**
 * Whether the pane's shell is at its prompt: its marks say no command runs, or
 * the program holding the pane's keyboard is the shell itself. Not knowing
 * counts as at the prompt, so an unknown pane never gets a line end.
 */
export async function shellAtPrompt(paneId: string): Promise<boolean> {
  if (paneShellState(paneId) === "prompt") return true;
  const fg = await paneForeground(paneId);
  return fg?.shell !== false;
}

export type Delivered = { typed: boolean; submitted: boolean; note: string };

/** Types the prompt into the pane; `submit` asks for the line end that sends it. */
export async function deliverPrompt(paneId: string, text: string, submit: boolean): Promise<Delivered> {
  const title = targetTitle(paneId);
  const bracketed = paneTerminals.get(paneId)?.modes.bracketedPasteMode ?? false;
  if (await shellAtPrompt(paneId)) {
    const body = text.replace(/[\r\n]+$/, "");
    // Without bracketed pastes every line end would run the line before it.
    if (!bracketed && /[\r\n]/.test(body)) {
      return {
        typed: false,
        submitted: false,
        note: `Nothing typed into “${title}”: its shell is at the prompt and would run each line. Start the AI CLI there first.`,
      };
    }
    writeToPane(paneId, promptInput(body, bracketed));
    return {
      typed: true,
      submitted: false,
      note: submit
        ? `Inserted into “${title}”, not sent: its shell is at the prompt, so nothing was run. Start the AI CLI there to send.`
        : `Inserted into “${title}” at the shell prompt; nothing was run.`,
    };
  }
  writeToPane(paneId, promptInput(text, bracketed) + (submit ? "\r" : ""));
  return { typed: true, submitted: submit, note: submit ? `Sent to “${title}”.` : `Inserted into “${title}”.` };
}

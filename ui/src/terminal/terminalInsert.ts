// How an AI answer goes into a shell: nothing the user did not see may run. Control
// characters other than tab and line feed are removed (no escape sequence reaches the
// terminal, and none can end a bracketed paste early); a text of several lines goes
// as a bracketed paste when the shell has switched that mode on, otherwise only after
// the user has confirmed it.

const CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

export function stripControls(text: string): string {
  return text.replace(CONTROLS, "");
}

export type InsertPlan =
  | { kind: "nothing" }
  /** Send `data` as it is. */
  | { kind: "write"; data: string }
  /** Ask the user first; send `data` only on a yes. */
  | { kind: "confirm"; data: string };

/** What inserting `result` sends, given whether the shell asked for bracketed paste. */
export function planInsert(result: string, bracketedPaste: boolean): InsertPlan {
  const text = stripControls(result.trim()).trim();
  if (text === "") return { kind: "nothing" };
  if (!text.includes("\n")) return { kind: "write", data: text };
  // Inside a paste, line breaks travel as the Enter key sends them, as a terminal's own paste does.
  if (bracketedPaste) return { kind: "write", data: PASTE_START + text.replace(/\n/g, "\r") + PASTE_END };
  return { kind: "confirm", data: text };
}

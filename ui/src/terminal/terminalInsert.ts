// How an AI answer goes into a shell: nothing the user did not see may run. Control
// characters other than tab and line feed are removed (no escape sequence reaches the
// terminal, and none can end a bracketed paste early). A text of several lines goes
// only after the user has confirmed it, whatever the terminal's bracketed-paste mode
// says: any output can switch that mode on (a motd, a printed file, an editor that was
// killed), and a shell that does not honour it runs every line at once. With the mode
// on it still goes as a bracketed paste.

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
  const data = bracketedPaste ? PASTE_START + text.replace(/\n/g, "\r") + PASTE_END : text;
  return { kind: "confirm", data };
}

// Working-directory reports (OSC 7) in terminal output, and the `cd` line that
// carries a directory back to a shell.

const OSC7_START = "\x1b]7;";
const BEL = "\x07";
const FILE_SCHEME = "file://";

/** True when the text holds a C0 control character, DEL or a C1 control character. */
export function hasControlChars(text: string): boolean {
  // eslint-disable-next-line no-control-regex
  return /[\u0000-\u001f\u007f-\u009f]/.test(text);
}

function directoryFromFileUrl(payload: string): string | null {
  // file://host/path: the host part is ignored; a URL without a path names nothing.
  const rest = payload.slice(FILE_SCHEME.length);
  if (!rest.includes("/")) return null;
  let path: string;
  try {
    path = new URL(payload).pathname;
  } catch {
    return null;
  }
  if (!path) return null;
  try {
    return decodeURIComponent(path);
  } catch {
    return null;
  }
}

/**
 * The directory of the first `ESC ] 7 ; … BEL` report in one output chunk, or null.
 * A report ended by ESC \ or split over two chunks is not seen. A directory with
 * control characters is refused: it would otherwise reach a shell in a `cd` line.
 */
export function parseOsc7(text: string): string | null {
  const start = text.indexOf(OSC7_START);
  if (start < 0) return null;
  const from = start + OSC7_START.length;
  const end = text.indexOf(BEL, from);
  if (end < 0) return null;
  const payload = text.slice(from, end).trim();
  if (!payload || hasControlChars(payload)) return null;
  const directory = payload.startsWith(FILE_SCHEME) ? directoryFromFileUrl(payload) : payload;
  if (!directory || hasControlChars(directory)) return null;
  return directory;
}

/**
 * A usable start directory: trimmed, not empty and free of control characters.
 * Null when there is none.
 */
export function usableDirectory(directory: string | undefined | null): string | null {
  const trimmed = (directory ?? "").trim();
  if (!trimmed || hasControlChars(trimmed)) return null;
  return trimmed;
}

/** `cd '<dir>'` and a line feed, each single quote written as '"'"'. */
export function cdCommand(directory: string): string {
  return `cd '${directory.replaceAll("'", `'"'"'`)}'\n`;
}

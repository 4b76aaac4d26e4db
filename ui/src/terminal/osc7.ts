// Working-directory reports (OSC 7) in terminal output, and the `cd` line that
// carries a directory back to a shell.
//
// A reported directory is typed into a shell later (`cd '…'` on reconnect or split),
// so only what every common shell reads literally inside single quotes is taken:
// letters, marks and digits of any script, space and / . _ - + , @ = ~ % :. Quotes,
// backslashes, `$`, `!`, control characters and the like make the report ignored.

const OSC7_START = "\x1b]7;";
const BEL = "\x07";
const FILE_SCHEME = "file://";

const SAFE_DIRECTORY = /^\/[\p{L}\p{M}\p{N} /._\-+,@=~%:]*$/u;
// The URL parser would drop raw tabs and line breaks; a report holding any control
// character is malformed and ignored whole.
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

/** True for an absolute path made only of characters a shell takes literally in quotes. */
export function isSafeDirectory(directory: string): boolean {
  return SAFE_DIRECTORY.test(directory);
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
 * The directory of the first `ESC ] 7 ; file://host/path BEL` report in one output
 * chunk, or null. A report ended by ESC \ or split over two chunks is not seen; one
 * that is not a file URL, or whose path is not a safe absolute path, is ignored.
 */
export function parseOsc7(text: string): string | null {
  const start = text.indexOf(OSC7_START);
  if (start < 0) return null;
  const from = start + OSC7_START.length;
  const end = text.indexOf(BEL, from);
  if (end < 0) return null;
  const payload = text.slice(from, end).trim();
  if (!payload.startsWith(FILE_SCHEME) || CONTROL.test(payload)) return null;
  const directory = directoryFromFileUrl(payload);
  return directory !== null && isSafeDirectory(directory) ? directory : null;
}

/** A usable start directory: trimmed and safe (see above). Null when there is none. */
export function usableDirectory(directory: string | undefined | null): string | null {
  const trimmed = (directory ?? "").trim();
  return trimmed && isSafeDirectory(trimmed) ? trimmed : null;
}

/** `cd '<dir>'` and a line feed, each single quote written as '"'"'. */
export function cdCommand(directory: string): string {
  return `cd '${directory.replaceAll("'", `'"'"'`)}'\n`;
}

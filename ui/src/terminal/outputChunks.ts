// Terminal output into xterm. xterm parses each write without pausing and yields to the
// page only between writes, so a long text is handed over in chunks: keys, other panes
// and replies then wait for one chunk at most, not for the whole text. As chunks are
// parsed the back end is told, and from how fast the terminal parses, the pacer asks
// for a window: about OUTPUT_AHEAD_MS of output on hand, enough to bridge the round trip
// to the back end and little enough that Ctrl+C in a flood is not queued behind much.

import type { Terminal } from "@xterm/xterm";
import type { OutputReceipt } from "../lib/bridge";

/** The longest chunk, in UTF-16 code units. */
export const OUTPUT_CHUNK = 32 * 1024;
export const OUTPUT_AHEAD_MS = 150;
export const MIN_WINDOW = 128 * 1024;
export const MAX_WINDOW = 4 * 1024 * 1024;
/** Texts shorter than this say too little about the parsing rate (timer delays dominate). */
const RATE_SAMPLE_BYTES = 64 * 1024;

/** `text` cut into chunks of at most `size` units, never between the halves of a surrogate pair. */
export function outputChunks(text: string, size = OUTPUT_CHUNK): string[] {
  if (text.length <= size) return [text];
  const chunks: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(start + size, text.length);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && end - start > 1 && last >= 0xd800 && last <= 0xdbff) end -= 1;
    chunks.push(text.slice(start, end));
    start = end;
  }
  return chunks;
}

/** One pane's output into its terminal, and the window it asks for. */
export class OutputPacer {
  /** When xterm finished the text written before (its writes complete in order). */
  private lastDone = 0;
  /** Parsing rate in bytes per millisecond, smoothed; 0 until measured. */
  private rate = 0;
  private asked = 0;

  constructor(private readonly now: () => number = () => performance.now()) {}

  /**
   * Writes `text` in chunks; the receipt learns of each parsed chunk, and `pace` gets
   * a new window when the measured rate calls for one.
   */
  write(term: Pick<Terminal, "write">, text: string, receipt?: OutputReceipt, pace?: (bytes: number) => void): void {
    const chunks = outputChunks(text);
    const written = this.now();
    let done = 0;
    chunks.forEach((chunk, i) => {
      const last = i === chunks.length - 1;
      term.write(chunk, () => {
        done += chunk.length;
        receipt?.shown(last ? 1 : done / text.length);
        if (last) this.finished(written, receipt?.bytes ?? 0, pace);
      });
    });
  }

  private finished(written: number, bytes: number, pace?: (bytes: number) => void): void {
    const now = this.now();
    const busy = now - Math.max(written, this.lastDone);
    this.lastDone = now;
    if (!pace || bytes < RATE_SAMPLE_BYTES || busy <= 0) return;
    const sample = bytes / busy;
    this.rate = this.rate === 0 ? sample : this.rate * 0.7 + sample * 0.3;
    const window = Math.round(Math.min(MAX_WINDOW, Math.max(MIN_WINDOW, this.rate * OUTPUT_AHEAD_MS)));
    if (Math.abs(window - this.asked) * 8 < this.asked) return;
    this.asked = window;
    pace(window);
  }
}

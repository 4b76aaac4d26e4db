// Terminal output into xterm, for the whole page. xterm parses what it is given in runs of up
// to 12 ms and the page waits meanwhile, so one flooding terminal would hold back every key,
// reply and other terminal. Here each terminal's output waits in its own queue and reaches
// xterm a chunk at a time, in short slices taken in turn by the terminals that have output,
// with at most a budget of parsing in any one frame: the page gets a turn between slices and
// keeps time to draw. Each terminal's parse rate is measured as it goes: chunks are sized to
// it, and the back end is asked for a window of about WINDOW_PARSE_MS of parsing, enough to
// bridge the round trip to it and little enough that Ctrl+C in a flood waits for little.

import type { OutputReceipt } from "../lib/bridge";

/** The longest run of parsing before the page gets a turn. */
export const SLICE_MS = 4;
/** A frame: parsing takes at most FRAME_BUDGET_MS of every FRAME_MS, the rest is left to
 * drawing and input. */
export const FRAME_MS = 16;
export const FRAME_BUDGET_MS = 11;
/** What one chunk should take to parse; chunks are sized by the measured rate. */
export const CHUNK_MS = 1.5;
export const MIN_CHUNK = 1024;
export const MAX_CHUNK = 32 * 1024;
const FIRST_CHUNK = 8 * 1024;
/** The window asked for: this much parsing (pure parse time, without drawing). */
export const WINDOW_PARSE_MS = 40;
export const MIN_WINDOW = 16 * 1024;
export const MAX_WINDOW = 4 * 1024 * 1024;
/** Parse time a rate sample gathers before it counts (timer precision is about 1 ms). */
const SAMPLE_MS = 15;

/** What the scheduler needs of a terminal. */
export interface OutputTerminal {
  write(data: string, callback?: () => void): void;
}

/** The page's clock and task sources (a test gives its own). */
export interface SchedulerEnv {
  now(): number;
  /** Runs `fn` in a task of its own soon, after what the page already has queued. */
  post(fn: () => void): void;
  timer(fn: () => void, ms: number): () => void;
  /** Runs `fn` once the current task's own code has run (a microtask). */
  afterTask(fn: () => void): void;
}

function browserEnv(): SchedulerEnv {
  const channel = new MessageChannel();
  const posted: (() => void)[] = [];
  channel.port1.onmessage = () => posted.shift()?.();
  return {
    now: () => performance.now(),
    post: (fn) => {
      posted.push(fn);
      channel.port2.postMessage(null);
    },
    timer: (fn, ms) => {
      const handle = setTimeout(fn, ms);
      return () => clearTimeout(handle);
    },
    afterTask: (fn) => queueMicrotask(fn),
  };
}

/** Where the next chunk of `text` from `start` ends: after at most `size` units, never
 * between the halves of a surrogate pair. */
export function chunkEnd(text: string, start: number, size: number): number {
  let end = Math.min(start + Math.max(1, size), text.length);
  const last = text.charCodeAt(end - 1);
  if (end < text.length && last >= 0xd800 && last <= 0xdbff) end += end - start > 1 ? -1 : 1;
  return end;
}

interface Piece {
  text: string;
  /** Units handed to xterm so far, and parsed so far. */
  handed: number;
  parsed: number;
  receipt?: OutputReceipt;
}

/** One terminal's output: its queue, its chunk in xterm, its rate and the window it asked. */
export class OutputStream {
  private readonly pieces: Piece[] = [];
  private inXterm = false;
  private dropped = false;
  /** Pure parse rate in units per ms, smoothed; 0 until measured. */
  rate = 0;
  asked = 0;
  private sampleUnits = 0;
  private sampleMs = 0;
  private pace?: (bytes: number) => void;
  /** Since when the stream has had output without a break; null while it has none. */
  private busySince: number | null = null;

  constructor(
    private readonly term: OutputTerminal,
    private readonly scheduler: OutputScheduler,
  ) {}

  /** Queues `text`; the receipt learns of each parsed part, and `pace` gets a new window when
   * the measured rate calls for one. */
  write(text: string, receipt?: OutputReceipt, pace?: (bytes: number) => void): void {
    if (this.dropped) return;
    if (pace) this.pace = pace;
    if (text.length === 0) {
      receipt?.shown();
      return;
    }
    this.busySince ??= this.scheduler.now();
    this.pieces.push({ text, handed: 0, parsed: 0, receipt });
    if (!this.inXterm && this.pieces.length === 1) this.scheduler.arrived(this);
  }

  /** Units waiting or in xterm. */
  get pending(): number {
    return this.pieces.reduce((sum, p) => sum + p.text.length - p.parsed, 0);
  }

  get busy(): boolean {
    return this.inXterm || this.pieces.length > 0;
  }

  /** The stream has had output waiting without a break for longer than `ms`: a flood, not a
   * key's echo or a command's answer. */
  floodingFor(ms: number): boolean {
    return this.busySince !== null && this.scheduler.now() - this.busySince > ms;
  }

  /** The terminal is gone: nothing more reaches it. */
  drop(): void {
    this.dropped = true;
    this.pieces.length = 0;
    this.busySince = null;
    this.scheduler.forget(this);
  }

  private chunkSize(): number {
    if (this.rate === 0) return FIRST_CHUNK;
    return Math.round(Math.min(MAX_CHUNK, Math.max(MIN_CHUNK, this.rate * CHUNK_MS)));
  }

  /** Hands xterm the next chunk; `timed` when xterm parses it at once (its parse time is then
   * a fair sample). Answers false when nothing is left. */
  hand(timed: boolean): boolean {
    const piece = this.pieces[0];
    if (!piece || this.inXterm || this.dropped) return false;
    const start = piece.handed;
    const end = chunkEnd(piece.text, start, this.chunkSize());
    piece.handed = end;
    this.inXterm = true;
    const handedAt = this.scheduler.now();
    this.term.write(piece.text.slice(start, end), () => this.parsed(piece, end - start, handedAt, timed));
    return true;
  }

  private parsed(piece: Piece, units: number, handedAt: number, timed: boolean): void {
    if (this.dropped) return;
    this.inXterm = false;
    piece.parsed += units;
    if (piece.parsed >= piece.text.length) {
      this.pieces.shift();
      piece.receipt?.shown();
    } else {
      piece.receipt?.shown(piece.parsed / piece.text.length);
    }
    const now = this.scheduler.now();
    if (!this.busy) this.busySince = null;
    this.sample(units, now - handedAt, timed);
    // What parsing this chunk took: all of the time since it was handed over, or, for one that
    // also waited for xterm's timer, what the rate says (at most that time).
    const took = timed || this.rate === 0 ? now - handedAt : Math.min(now - handedAt, units / this.rate);
    this.scheduler.chunkDone(this, now, took);
  }

  /** A chunk handed from a callback was parsed at once: its time is parse time. One handed
   * from a task of its own also waited for xterm's timer, so it only shows that the rate is
   * at least that high (and lifts an estimate that is lower, such as one taken while the
   * page was still warming up). */
  private sample(units: number, ms: number, timed: boolean): void {
    if (!timed) {
      // The first figure at all sizes the chunks, so that later ones are timed.
      if (ms <= 0 || (this.rate > 0 && ms < SAMPLE_MS) || units / ms <= this.rate) return;
      this.rate = units / ms;
      this.askWindow();
      return;
    }
    this.sampleUnits += units;
    this.sampleMs += Math.max(0, ms);
    if (this.sampleMs < SAMPLE_MS) return;
    const sample = this.sampleUnits / this.sampleMs;
    this.sampleUnits = 0;
    this.sampleMs = 0;
    this.rate = this.rate === 0 ? sample : this.rate * 0.7 + sample * 0.3;
    this.askWindow();
  }

  private askWindow(): void {
    const window = Math.round(Math.min(MAX_WINDOW, Math.max(MIN_WINDOW, this.rate * WINDOW_PARSE_MS)));
    if (!this.pace || Math.abs(window - this.asked) * 8 < this.asked) return;
    this.asked = window;
    this.pace(window);
  }
}

/**
 * The page's one scheduler. A slice is one terminal's run of chunks inside one of xterm's own
 * write tasks: each parsed chunk's callback hands the next while the slice lasts, so xterm goes
 * on without a new task. When the slice is over, the next terminal with output gets the next
 * one, after whatever else the page has waiting.
 */
export class OutputScheduler {
  private readonly env: SchedulerEnv;
  private readonly streams = new WeakMap<OutputTerminal, OutputStream>();
  /** Streams with output and no chunk in xterm, in the order they get their slices. */
  private readonly ready: OutputStream[] = [];
  private posted = false;
  /** Set while a slice runs (from its first parsed chunk to the end of that task). */
  private sliceStart: number | null = null;
  private frameStart = -Infinity;
  private frameUsed = 0;
  private frameWait: (() => void) | null = null;

  constructor(env?: SchedulerEnv) {
    this.env = env ?? browserEnv();
  }

  now(): number {
    return this.env.now();
  }

  /** The stream of `term`, made on first use. */
  streamFor(term: OutputTerminal): OutputStream {
    let stream = this.streams.get(term);
    if (!stream) {
      stream = new OutputStream(term, this);
      this.streams.set(term, stream);
    }
    return stream;
  }

  /** A stream that was idle has output: its first chunk goes to xterm at once, ahead of the
   * streams waiting for their turn, so a key's echo is not held up by a flood elsewhere (a
   * stream that keeps output waiting never comes here again until it has caught up). */
  arrived(stream: OutputStream): void {
    stream.hand(false);
  }

  forget(stream: OutputStream): void {
    const at = this.ready.indexOf(stream);
    if (at >= 0) this.ready.splice(at, 1);
  }

  /** A chunk of `stream` is parsed: hand its next one while the slice and the frame's budget
   * last. */
  chunkDone(stream: OutputStream, now: number, took: number): void {
    if (this.sliceStart === null) {
      this.sliceStart = now - took;
      this.budgetLeft(this.sliceStart);
      // The slice is the rest of this task: xterm's loop goes on while it is handed chunks.
      this.env.afterTask(() => this.sliceOver());
    }
    const used = now - this.sliceStart;
    if (used < SLICE_MS && this.frameUsed + used < FRAME_BUDGET_MS && stream.hand(true)) return;
    if (stream.busy) this.enqueue(stream);
  }

  private sliceOver(): void {
    if (this.sliceStart === null) return;
    this.frameUsed += this.env.now() - this.sliceStart;
    this.sliceStart = null;
    this.next();
  }

  /** Parse time left in the current frame. A frame whose budget is left over ends FRAME_MS
   * after it began; one that used its budget ends only after a rest (next()). */
  private budgetLeft(now: number): number {
    if (this.frameUsed < FRAME_BUDGET_MS && now - this.frameStart >= FRAME_MS) this.newFrame(now);
    return FRAME_BUDGET_MS - this.frameUsed;
  }

  private newFrame(now: number): void {
    this.frameStart = now;
    this.frameUsed = 0;
  }

  private enqueue(stream: OutputStream): void {
    if (!this.ready.includes(stream)) this.ready.push(stream);
    this.next();
  }

  /** Gives the next slice a task of its own: at once while the frame's budget lasts, else in
   * the next frame. */
  private next(): void {
    if (this.posted || this.sliceStart !== null || this.ready.length === 0 || this.frameWait) return;
    const now = this.env.now();
    if (this.budgetLeft(now) <= 0) {
      // The rest of the frame, and at least what a frame leaves besides its budget.
      const rest = Math.max(this.frameStart + FRAME_MS - now, FRAME_MS - FRAME_BUDGET_MS);
      this.frameWait = this.env.timer(() => {
        this.frameWait = null;
        this.newFrame(this.env.now());
        this.next();
      }, rest);
      return;
    }
    this.posted = true;
    this.env.post(() => {
      this.posted = false;
      if (this.sliceStart !== null) return; // a slice began meanwhile; it calls next() itself
      const stream = this.ready.shift();
      if (stream && !stream.hand(false) && stream.busy) this.ready.push(stream);
    });
  }
}

let pageScheduler: OutputScheduler | null = null;

/** The output stream of a terminal of this page. */
export function outputStream(term: OutputTerminal): OutputStream {
  pageScheduler ??= new OutputScheduler();
  return pageScheduler.streamFor(term);
}

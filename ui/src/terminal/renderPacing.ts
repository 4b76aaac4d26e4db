// Drawing a terminal while output floods it. xterm redraws its rows at every frame in which
// they changed, and during a flood every row changes at every frame: where the web view paints
// on the processor, that painting took about half of the page's time in a flood (bench/README),
// time the parser then lacks. While a terminal has output waiting, its redraws are held to one
// per FLOOD_FRAME_MS; once it has caught up it draws at every frame again.

/** The longest a flooding terminal's screen lags behind what it has parsed. */
export const FLOOD_FRAME_MS = 100;

/** What is used of xterm's render service (internal to xterm 5; checked before use). */
interface RenderService {
  refreshRows(start: number, end: number, isRedrawOnly?: boolean): void;
}

interface Clock {
  now(): number;
  later(fn: () => void, ms: number): () => void;
}

const browserClock: Clock = {
  now: () => performance.now(),
  later: (fn, ms) => {
    const timer = setTimeout(fn, ms);
    return () => clearTimeout(timer);
  },
};

/**
 * Holds `service`'s redraws to one per FLOOD_FRAME_MS while `flooding()` says so; a redraw
 * held back is merged with the ones after it and made when its time comes. Answers the undo.
 */
export function paceRedraws(service: RenderService, flooding: () => boolean, clock: Clock = browserClock): () => void {
  const refresh = service.refreshRows;
  let last = -Infinity;
  let held: { start: number; end: number; redrawOnly: boolean } | null = null;
  let cancel: (() => void) | null = null;
  const draw = (start: number, end: number, redrawOnly: boolean) => {
    last = clock.now();
    refresh.call(service, start, end, redrawOnly);
  };
  const release = () => {
    cancel = null;
    const rows = held;
    held = null;
    if (rows) draw(rows.start, rows.end, rows.redrawOnly);
  };
  service.refreshRows = (start: number, end: number, isRedrawOnly = false) => {
    const wait = last + FLOOD_FRAME_MS - clock.now();
    if (held === null && (wait <= 0 || !flooding())) {
      draw(start, end, isRedrawOnly);
      return;
    }
    held = held
      ? { start: Math.min(held.start, start), end: Math.max(held.end, end), redrawOnly: held.redrawOnly && isRedrawOnly }
      : { start, end, redrawOnly: isRedrawOnly };
    cancel ??= clock.later(release, Math.max(0, wait));
  };
  return () => {
    cancel?.();
    cancel = null;
    service.refreshRows = refresh;
  };
}

/** xterm's render service of `term`, when this xterm has the one paceRedraws expects. */
export function renderServiceOf(term: object): RenderService | null {
  const service = (term as { _core?: { _renderService?: unknown } })._core?._renderService;
  return service && typeof (service as RenderService).refreshRows === "function" ? (service as RenderService) : null;
}

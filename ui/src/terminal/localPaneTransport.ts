// A local pane's rules: the start waits for the terminal's size and holds for a moment so a
// shell that ends at once is seen, and such a quick end is retried once, quietly.

import { cancelPendingClose } from "./sessionRegistry";
import { usableDirectory } from "./osc7";
import { localTransport } from "./transport";
import { KindTransport, noop, sleep, type PaneContext, type PaneTransport } from "./paneTransport";

const LOCAL_START_HOLD_MS = 500;
const LOCAL_SIZE_WAIT_MS = 800;
const QUICK_EXIT_MS = 2000;
const QUICK_EXIT_RESTART_MS = 50;

export class LocalPaneTransport extends KindTransport implements PaneTransport {
  private startTime = 0;
  /** Counts starts; a start that is no longer the newest stops where it is. */
  private generation = 0;
  private quickExitBudget = 0;
  private quietRetry = false;
  /** The shell of the start under way ended before the start was through. */
  private startEnded = false;

  constructor(pane: PaneContext) {
    super(pane, localTransport);
  }

  detach(): void {}

  start(): Promise<void> {
    return this.run(false);
  }

  private async run(quickExitRetry: boolean): Promise<void> {
    const { pane } = this;
    const setup = pane.setup;
    if (!pane.live(setup) || (this.busy && !quickExitRetry)) return;
    const id = this.id;
    this.beginStart();
    cancelPendingClose(id);

    const generation = ++this.generation;
    const quiet = this.quietRetry;
    this.quietRetry = false;
    if (!quiet) this.quickExitBudget = 1;

    await waitForSize(setup.host, LOCAL_SIZE_WAIT_MS);
    try {
      setup.fit();
    } catch {
      // The start goes on with the terminal's current size.
    }

    this.startTime = Date.now();
    pane.view.setIsConnecting(true);
    const { cols, rows } = setup.term;
    const directory = usableDirectory(pane.props().initialCwd);
    const sent = Date.now();
    this.startEnded = false;
    try {
      await localTransport.connect(id, { host: pane.props().host, cols, rows, directory });
    } catch (error) {
      if (generation !== this.generation) return;
      this.endConnecting();
      if (pane.state.phase === "connecting") pane.state.move("failed");
      if (pane.live(setup)) {
        pane.writeLines(setup, "", `Local terminal failed: ${String(error)}`, "Press Enter to retry.");
      }
      return;
    }
    this.resize(rows, cols);
    await sleep(LOCAL_START_HOLD_MS - (Date.now() - sent));
    if (generation !== this.generation) return;
    this.endConnecting();
    // A shell that already ended (and said so) is not reported as running.
    if (!pane.live(setup) || this.startEnded) return;
    pane.markConnected();
    setup.term.focus();
  }

  closing(): void {}

  closed(): string | null {
    const { state } = this.pane;
    if (this.quickExitBudget > 0 && Date.now() - this.startTime < QUICK_EXIT_MS) {
      // A start in its hold goes on as the retry; a running shell is closed first.
      if (state.phase !== "connecting") state.move("closing");
      this.quickExitRetry();
      return null;
    }
    // A start still in its hold is over: its shell has gone, and Enter may start anew.
    this.startEnded = true;
    this.busy = false;
    state.move("closed");
    return "Local terminal closed. Press Enter to restart.";
  }

  afterClose(): void {}

  private quickExitRetry(): void {
    this.quickExitBudget -= 1;
    this.quietRetry = true;
    this.generation += 1;
    this.pane.view.setIsConnecting(true);
    this.close()
      .catch(noop)
      .then(() => sleep(QUICK_EXIT_RESTART_MS))
      .then(() => this.run(true));
  }
}

/** Resolves once the element has a size, checking once per frame, or after `limitMs`. */
function waitForSize(element: HTMLElement, limitMs: number): Promise<void> {
  const started = performance.now();
  return new Promise((resolve) => {
    const check = () => {
      if ((element.clientWidth > 0 && element.clientHeight > 0) || performance.now() - started >= limitMs) {
        resolve();
        return;
      }
      requestAnimationFrame(check);
    };
    check();
  });
}

// The connection life of one terminal pane instance: connect and re-attach, the
// host-key answers, output and close events, the automatic reconnect and the input
// path. The component owns the rendered state; this object owns the flags that are
// read and written synchronously, never through a render.

import type { Terminal } from "@xterm/xterm";
import { invoke, type OutputReceipt } from "../lib/bridge";
import { isLocalHost, type Host } from "../hosts/host";
import { autoStartForwards } from "../forwarding/autoStart";
import { cdCommand, parseOsc7, usableDirectory } from "./osc7";
import { reconnectDelay } from "./reconnect";
import { outputStream } from "./outputScheduler";
import { cancelPendingClose, connectsInFlight, mountedCount } from "./sessionRegistry";
import { transportFor, type TerminalTransport } from "./transport";

/** One terminal set-up: lives from the pane's set-up to its teardown. */
export interface PaneSetup {
  disposed: boolean;
  term: Terminal;
  host: HTMLElement;
  fit(): void;
}

export interface PaneSessionProps {
  host: Host;
  sessionId: string;
  initialCwd?: string;
  isBroadcastInput?: boolean;
  onBroadcastData?(data: string): void;
  onCwdChange?(directory: string): void;
  onUpdateHost?(host: Host): void;
  onHostsRefresh?(): void;
  onClose?(): void;
}

/** Rendered state the session changes. */
export interface PaneSessionView {
  setIsConnected(value: boolean): void;
  setIsConnecting(value: boolean): void;
  setConnectedAt(value: number | null): void;
  setLastDisconnectedAt(value: number | null): void;
  setLastDisconnectReason(value: string | null): void;
  openHostKeyDialog(fingerprint: string): void;
  closeHostKeyDialog(): void;
  setError(text: string | null): void;
  /** The dictionary's "connection closed" text, for a close without a reason. */
  connectionClosedText(): string;
}

const FIRST_CONNECT_HOLD_MS = 600;
const LOCAL_START_HOLD_MS = 500;
const LOCAL_SIZE_WAIT_MS = 800;
const QUICK_EXIT_MS = 2000;
const QUICK_EXIT_RESTART_MS = 50;
const VERIFICATION_PREFIX = "verification_needed:";

const CRLF = "\r\n";
const noop = () => undefined;
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, Math.max(0, ms)));

export class PaneSession {
  setup: PaneSetup | null = null;

  private connected = false;
  private connecting = false;
  private hasConnected = false;
  private closedForGood = false;
  private userDisconnect = false;
  private autoReconnectArmed = false;
  private reconnectAttempt = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  private localStartTime = 0;
  private localStartGeneration = 0;
  private quickExitBudget = 0;
  private quietRetry = false;
  /** The shell of the local start under way ended before the start was through. */
  private localStartEnded = false;
  private repaintFrame: number | undefined;

  constructor(
    private readonly props: () => PaneSessionProps,
    private readonly view: PaneSessionView,
  ) {}

  get isConnected(): boolean {
    return this.connected;
  }

  private get id(): string {
    return this.props().sessionId;
  }

  private get local(): boolean {
    return isLocalHost(this.props().host);
  }

  private get transport(): TerminalTransport {
    return transportFor(this.props().host);
  }

  private live(setup: PaneSetup | null): setup is PaneSetup {
    return !!setup && !setup.disposed;
  }

  /** The page's own lines go through the terminal's output queue, after the output before them. */
  private write(setup: PaneSetup, text: string): void {
    outputStream(setup.term).write(text);
  }

  private writeLines(setup: PaneSetup, ...lines: string[]): void {
    this.write(setup, lines.map((line) => line + CRLF).join(""));
  }

  private resizeCommand(setup: PaneSetup): void {
    const { rows, cols } = setup.term;
    this.transport.resize(this.id, rows, cols).catch(noop);
  }

  cancelReconnect(): void {
    if (this.reconnectTimer !== undefined) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = undefined;
  }

  /** Teardown of the current set-up: timers stop, late answers are dropped. */
  detach(setup: PaneSetup, forGood: boolean): void {
    setup.disposed = true;
    this.cancelReconnect();
    if (this.repaintFrame !== undefined) cancelAnimationFrame(this.repaintFrame);
    this.repaintFrame = undefined;
    if (forGood) this.closedForGood = true;
  }

  private markConnected(): void {
    this.connected = true;
    this.hasConnected = true;
    this.reconnectAttempt = 0;
    this.autoReconnectArmed = false;
    this.view.setIsConnected(true);
    this.view.setConnectedAt(Date.now());
  }

  private endConnecting(): void {
    this.connecting = false;
    this.view.setIsConnecting(false);
  }

  /** Connects the pane's session (SSH or local) unless one is connecting already. */
  connect(): void {
    if (this.local) void this.connectLocal(false);
    else void this.connectSsh();
  }

  // --- SSH -------------------------------------------------------------------------

  private async connectSsh(): Promise<void> {
    const setup = this.setup;
    if (!this.live(setup) || this.connecting) return;
    const id = this.id;
    this.connecting = true;
    this.closedForGood = false;
    this.userDisconnect = false;
    this.cancelReconnect();
    cancelPendingClose(id);

    const previous = connectsInFlight.get(id);
    let finish: () => void = noop;
    const mine = new Promise<void>((resolve) => (finish = resolve));
    connectsInFlight.set(id, mine);
    try {
      if (previous) await previous;
      if (!this.live(setup)) {
        this.connecting = false;
        return;
      }
      await this.runSshConnect(setup, id);
    } finally {
      finish();
      if (connectsInFlight.get(id) === mine) connectsInFlight.delete(id);
    }
  }

  private async runSshConnect(setup: PaneSetup, id: string): Promise<void> {
    let answer: unknown;
    try {
      const exists = await this.transport.exists(id);
      if (!this.live(setup)) {
        this.connecting = false;
        return;
      }
      if (exists === true) {
        this.connecting = false;
        this.markConnected();
        setup.term.focus();
        this.resizeCommand(setup);
        void this.detectOs(setup, true);
        return;
      }

      this.view.setError(null);
      const first = !this.hasConnected;
      if (first) {
        const { username, address } = this.props().host;
        this.writeLines(setup, `Connecting to ${username}@${address}...`);
        this.view.setIsConnecting(true);
      }
      const host = this.props().host;
      const sent = Date.now();
      try {
        const { cols, rows } = setup.term;
        answer = await this.transport.connect(id, { host, cols, rows });
      } finally {
        if (first) await sleep(FIRST_CONNECT_HOLD_MS - (Date.now() - sent));
      }
      this.endConnecting();
      if (!this.live(setup)) {
        await this.transport.close(id).catch(noop);
        return;
      }
    } catch (error) {
      this.endConnecting();
      if (!this.live(setup)) return;
      this.failConnect(setup, String(error));
      return;
    }

    const text = typeof answer === "string" ? answer : "";
    if (text.startsWith(VERIFICATION_PREFIX)) {
      this.view.openHostKeyDialog(text.slice(VERIFICATION_PREFIX.length));
      return;
    }

    this.markConnected();
    const directory = usableDirectory(this.props().initialCwd);
    if (directory) this.transport.write(id, cdCommand(directory)).catch(noop);
    setup.term.focus();
    this.resizeCommand(setup);
    void this.detectOs(setup, true);
    void autoStartForwards(this.props().host, {
      live: () => this.live(setup),
      writeLines: (...lines) => this.writeLines(setup, ...lines),
    });
  }

  private failConnect(setup: PaneSetup, text: string): void {
    this.autoReconnectArmed = false;
    this.cancelReconnect();
    if (this.userDisconnect) return;
    this.view.setError(text);
    this.writeLines(setup, "", `Connection failed: ${text}`, "Press Enter to retry.");
  }

  private async detectOs(setup: PaneSetup, reportHost: boolean): Promise<void> {
    const id = this.id;
    try {
      const icon = await invoke<string>("detect_os", { id });
      if (!this.live(setup) || !icon || icon === "unknown") return;
      const props = this.props();
      if (props.host.id) {
        await invoke("update_host_icon", { hostId: props.host.id, icon });
        this.props().onHostsRefresh?.();
      }
      if (reportHost) this.props().onUpdateHost?.({ ...this.props().host, icon });
    } catch (error) {
      console.error("Failed to detect OS:", error);
    }
  }

  /** Continue (false) or Add and continue (true) in the host-key dialog. */
  async confirmHostKey(addToKnownHosts: boolean): Promise<void> {
    const setup = this.setup;
    this.view.closeHostKeyDialog();
    if (!this.live(setup)) return;
    const id = this.id;
    try {
      await invoke("confirm_connection", { id, addToKnownHosts });
      if (!this.live(setup)) return;
      this.writeLines(setup, "Connected!");
      this.markConnected();
      setup.term.focus();
      this.resizeCommand(setup);
      void this.detectOs(setup, false);
    } catch (error) {
      if (!this.live(setup)) return;
      const text = String(error);
      this.view.setError(text);
      this.writeLines(setup, "", `Connection failed: ${text}`, "Press Enter to retry.");
    }
  }

  /** Close in the host-key dialog: the user gives up this connect; the pane stays. */
  abortHostKey(): void {
    this.view.closeHostKeyDialog();
    const setup = this.setup;
    if (this.live(setup)) this.writeLines(setup, "", "Connection aborted by user.", "Press Enter to retry.");
    this.autoReconnectArmed = false;
    this.userDisconnect = true;
    this.closedForGood = true;
    this.cancelReconnect();
    this.transport.close(this.id).catch(noop);
  }

  /** Close on the connecting overlay: stops the connect and closes the pane. */
  abortConnecting(): void {
    this.endConnecting();
    if (!this.local) {
      this.autoReconnectArmed = false;
      this.userDisconnect = true;
      this.closedForGood = true;
      this.cancelReconnect();
      this.transport.close(this.id).catch(noop);
    }
    this.props().onClose?.();
  }

  // --- local shell -----------------------------------------------------------------

  private async connectLocal(quickExitRetry: boolean): Promise<void> {
    const setup = this.setup;
    if (!this.live(setup) || (this.connecting && !quickExitRetry)) return;
    const id = this.id;
    this.closedForGood = false;
    this.userDisconnect = false;
    this.cancelReconnect();
    cancelPendingClose(id);

    const generation = ++this.localStartGeneration;
    const quiet = this.quietRetry;
    this.quietRetry = false;
    if (!quiet) this.quickExitBudget = 1;
    this.connecting = true;

    await waitForSize(setup.host, LOCAL_SIZE_WAIT_MS);
    try {
      setup.fit();
    } catch {
      // The start goes on with the terminal's current size.
    }

    this.localStartTime = Date.now();
    this.view.setIsConnecting(true);
    const { cols, rows } = setup.term;
    const directory = usableDirectory(this.props().initialCwd);
    const sent = Date.now();
    this.localStartEnded = false;
    const transport = this.transport;
    try {
      await transport.connect(id, { host: this.props().host, cols, rows, directory });
    } catch (error) {
      if (generation !== this.localStartGeneration) return;
      this.endConnecting();
      if (this.live(setup)) {
        this.writeLines(setup, "", `Local terminal failed: ${String(error)}`, "Press Enter to retry.");
      }
      return;
    }
    transport.resize(id, rows, cols).catch(noop);
    await sleep(LOCAL_START_HOLD_MS - (Date.now() - sent));
    if (generation !== this.localStartGeneration) return;
    this.endConnecting();
    // A shell that already ended (and said so) is not reported as running.
    if (!this.live(setup) || this.localStartEnded) return;
    this.markConnected();
    setup.term.focus();
  }

  private quickExitRetry(): void {
    this.quickExitBudget -= 1;
    this.quietRetry = true;
    this.localStartGeneration += 1;
    this.view.setIsConnecting(true);
    this.transport
      .close(this.id)
      .catch(noop)
      .then(() => sleep(QUICK_EXIT_RESTART_MS))
      .then(() => this.connectLocal(true));
  }

  // --- events ----------------------------------------------------------------------

  /**
   * One output chunk: a working-directory report goes up, the text goes on screen
   * unchanged. The receipt learns what the terminal has parsed (all at once when there
   * is no terminal to show it); `pace` asks the back end for a window that suits it.
   */
  onOutput(text: string, receipt?: OutputReceipt, pace?: (bytes: number) => void): void {
    const setup = this.setup;
    if (!this.live(setup)) {
      receipt?.shown();
      return;
    }
    const directory = parseOsc7(text);
    if (directory) this.props().onCwdChange?.(directory);
    outputStream(setup.term).write(text, receipt, pace);
    if ((text.includes("\b") || text.includes("\x7f")) && this.repaintFrame === undefined) {
      this.repaintFrame = requestAnimationFrame(() => {
        this.repaintFrame = undefined;
        try {
          setup.term.refresh(0, setup.term.rows - 1);
        } catch {
          // A terminal gone meanwhile needs no repaint.
        }
      });
    }
  }

  /** The session's close event: the closing line, and the reconnect when the link was lost. */
  onSessionClosed(payload: unknown): void {
    const setup = this.setup;
    if (!this.live(setup)) return;
    const local = this.local;
    const reason = typeof payload === "string" ? payload : "";
    const normalEnd = reason === "eof" || reason === "close" || reason.startsWith("exit_status:");
    const closedBefore = this.closedForGood;
    const ended = this.userDisconnect || closedBefore || normalEnd;
    const userEnded = this.userDisconnect || normalEnd;

    if (normalEnd) this.closedForGood = true;
    if (ended) {
      this.autoReconnectArmed = false;
      this.cancelReconnect();
    }
    if (!local) this.autoReconnectArmed = !ended;

    this.connected = false;
    this.view.setIsConnected(false);
    this.view.setConnectedAt(null);
    this.view.setLastDisconnectedAt(Date.now());
    this.view.setLastDisconnectReason(reason || this.view.connectionClosedText());

    if (local && this.quickExitBudget > 0 && Date.now() - this.localStartTime < QUICK_EXIT_MS) {
      this.quickExitRetry();
      return;
    }

    this.view.setIsConnecting(false);
    if (local) {
      // A start still in its hold is over: its shell has gone, and Enter may start anew.
      this.localStartEnded = true;
      this.connecting = false;
    }
    let line: string;
    if (local) line = "Local terminal closed. Press Enter to restart.";
    else if (!ended) line = "Connection lost. Reconnecting...";
    else if (userEnded) line = "Disconnected.";
    else line = `Connection closed by remote host (${reason}). Press Enter to reconnect.`;
    this.write(setup, CRLF + CRLF + line + CRLF);

    this.transport.close(this.id).catch(noop);
    if (local) return;
    if (!ended && !this.closedForGood) this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    const setup = this.setup;
    if (!this.live(setup) || this.local) return;
    if (this.closedForGood || this.userDisconnect || !this.autoReconnectArmed) return;
    if (mountedCount(this.id) === 0 || this.reconnectTimer !== undefined) return;
    if (this.connecting || this.connected) return;
    const delay = reconnectDelay(this.reconnectAttempt);
    this.reconnectAttempt += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = undefined;
      if (!this.live(setup) || this.connecting || this.connected) return;
      this.connect();
    }, delay);
  }

  // --- input -----------------------------------------------------------------------

  /** Keys and pasted text as the terminal delivers them. */
  onInput(data: string): void {
    const setup = this.setup;
    if (!this.live(setup)) return;
    if (!this.connected) {
      if (data === "\r") {
        // A connect already under way (its overlay or hold showing) is left alone.
        if (this.connecting) return;
        this.writeLines(setup, "", "Reconnecting...");
        this.transport
          .close(this.id)
          .catch(noop)
          .then(() => this.connect());
      } else if (data === "\x04") {
        this.props().onClose?.();
      }
      return;
    }
    this.send(data, true);
  }

  /**
   * Sends text to this pane's session; with `viaBroadcast` and broadcast on, to every
   * pane of the tab instead.
   */
  send(data: string, viaBroadcast: boolean): void {
    const props = this.props();
    if (viaBroadcast && props.isBroadcastInput && props.onBroadcastData) {
      props.onBroadcastData(data);
      return;
    }
    this.transport.write(this.id, data).catch(noop);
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

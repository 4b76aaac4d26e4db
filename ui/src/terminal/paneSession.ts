// The connection life of one terminal pane instance: one session state, the output and
// close events, and the input path. What differs between an SSH shell and a local shell
// (connect and re-attach, host-key answers, the automatic reconnect, the quick-exit retry)
// is in the pane's transport. The component owns the rendered state; this object owns
// what is read and written synchronously, never through a render.

import type { OutputReceipt } from "../lib/bridge";
import { isLocalHost } from "../hosts/host";
import { parseOsc7 } from "./osc7";
import { outputStream } from "./outputScheduler";
import { SessionState } from "./sessionState";
import { LocalPaneTransport } from "./localPaneTransport";
import { SshPaneTransport } from "./sshPaneTransport";
import {
  CRLF,
  noop,
  type PaneContext,
  type PaneSessionProps,
  type PaneSessionView,
  type PaneSetup,
  type PaneTransport,
  type SessionEnd,
} from "./paneTransport";

export type { PaneSessionProps, PaneSessionView, PaneSetup } from "./paneTransport";

export class PaneSession {
  setup: PaneSetup | null = null;

  private readonly state = new SessionState();
  private readonly context: PaneContext;
  private ssh: SshPaneTransport | undefined;
  private local: LocalPaneTransport | undefined;
  private repaintFrame: number | undefined;

  constructor(
    private readonly props: () => PaneSessionProps,
    private readonly view: PaneSessionView,
  ) {
    const session = this;
    this.context = {
      state: this.state,
      view,
      props,
      get id() {
        return session.id;
      },
      get setup() {
        return session.setup;
      },
      live: (setup): setup is PaneSetup => this.live(setup),
      writeLines: (setup, ...lines) => this.writeLines(setup, ...lines),
      markConnected: () => this.markConnected(),
      connect: () => this.connect(),
    };
  }

  get isConnected(): boolean {
    return this.state.phase === "connected";
  }

  private get id(): string {
    return this.props().sessionId;
  }

  /** The transport of the host's kind; each kind's rules keep their state per pane. */
  private get transport(): PaneTransport {
    if (isLocalHost(this.props().host)) return (this.local ??= new LocalPaneTransport(this.context));
    return (this.ssh ??= new SshPaneTransport(this.context));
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

  /** Teardown of the current set-up: timers stop, late answers are dropped. */
  detach(setup: PaneSetup, forGood: boolean): void {
    setup.disposed = true;
    this.ssh?.detach();
    this.local?.detach();
    if (this.repaintFrame !== undefined) cancelAnimationFrame(this.repaintFrame);
    this.repaintFrame = undefined;
    if (forGood) this.state.move(this.state.phase, "final");
  }

  private markConnected(): void {
    this.state.move("connected");
    this.view.setIsConnected(true);
    this.view.setConnectedAt(Date.now());
  }

  /** Connects the pane's session (SSH or local) unless one is connecting already. */
  connect(): void {
    void this.transport.start();
  }

  /** Continue (false) or Add and continue (true) in the host-key dialog. */
  async confirmHostKey(addToKnownHosts: boolean): Promise<void> {
    const transport = this.transport;
    if (transport instanceof SshPaneTransport) await transport.confirmHostKey(addToKnownHosts);
  }

  /** Close in the host-key dialog: the user gives up this connect; the pane stays. */
  abortHostKey(): void {
    const transport = this.transport;
    if (transport instanceof SshPaneTransport) transport.abortHostKey();
  }

  /** Close on the connecting overlay: stops the connect and closes the pane. */
  abortConnecting(): void {
    const transport = this.transport;
    transport.endConnecting();
    if (transport instanceof SshPaneTransport) transport.userClose();
    this.props().onClose?.();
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

  /** The session's close event: the closing line, and what the kind does next. */
  onSessionClosed(payload: unknown): void {
    const setup = this.setup;
    if (!this.live(setup)) return;
    const transport = this.transport;
    const reason = typeof payload === "string" ? payload : "";
    const normalEnd = reason === "eof" || reason === "close" || reason.startsWith("exit_status:");
    const stop = this.state.stop;
    const end: SessionEnd = {
      reason,
      ended: stop !== null || normalEnd,
      userEnded: stop === "user" || normalEnd,
    };

    if (normalEnd) this.state.move(this.state.phase, "final");
    transport.closing(end);

    this.view.setIsConnected(false);
    this.view.setConnectedAt(null);
    this.view.setLastDisconnectedAt(Date.now());
    this.view.setLastDisconnectReason(reason || this.view.connectionClosedText());

    const line = transport.closed(end);
    if (line === null) return;
    this.view.setIsConnecting(false);
    this.write(setup, CRLF + CRLF + line + CRLF);

    transport.close().catch(noop);
    transport.afterClose(end);
  }

  // --- input -----------------------------------------------------------------------

  /** Keys and pasted text as the terminal delivers them. */
  onInput(data: string): void {
    const setup = this.setup;
    if (!this.live(setup)) return;
    if (!this.isConnected) {
      if (data === "\r") {
        const transport = this.transport;
        // A connect already under way (its overlay or hold showing) is left alone.
        if (transport.busy) return;
        this.writeLines(setup, "", "Reconnecting...");
        this.state.move("closing");
        transport
          .close()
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
    this.transport.write(data);
  }
}

// An SSH pane's rules: one connect per session id at a time, the first connect's banner and
// hold, attaching to a session that is still running, the host-key question, OS detection,
// forwards that start with the host, and the automatic reconnect of a lost link.

import { invoke } from "../lib/bridge";
import { parseHostKeyQuestion } from "../components/dialogs/hostKeyQuestion";
import { autoStartForwards } from "../forwarding/autoStart";
import { cdCommand, usableDirectory } from "./osc7";
import { reconnectDelay } from "./reconnect";
import { cancelPendingClose, connectsInFlight, mountedCount } from "./sessionRegistry";
import { sshTransport } from "./transport";
import {
  KindTransport,
  noop,
  sleep,
  type PaneContext,
  type PaneSetup,
  type PaneTransport,
  type SessionEnd,
} from "./paneTransport";

const FIRST_CONNECT_HOLD_MS = 600;

export class SshPaneTransport extends KindTransport implements PaneTransport {
  private hasConnected = false;
  private autoReconnectArmed = false;
  private reconnectAttempt = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(pane: PaneContext) {
    super(pane, sshTransport);
  }

  private resizeTo(setup: PaneSetup): void {
    const { rows, cols } = setup.term;
    this.resize(rows, cols);
  }

  cancelReconnect(): void {
    if (this.reconnectTimer !== undefined) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = undefined;
  }

  detach(): void {
    this.cancelReconnect();
  }

  private markConnected(): void {
    this.hasConnected = true;
    this.reconnectAttempt = 0;
    this.autoReconnectArmed = false;
    this.pane.markConnected();
  }

  /** Connects unless a connect is under way; waits for another pane's connect of the id. */
  async start(): Promise<void> {
    const { pane } = this;
    const setup = pane.setup;
    if (!pane.live(setup) || this.busy) return;
    const id = this.id;
    this.beginStart();
    this.cancelReconnect();
    cancelPendingClose(id);

    const previous = connectsInFlight.get(id);
    let finish: () => void = noop;
    const mine = new Promise<void>((resolve) => (finish = resolve));
    connectsInFlight.set(id, mine);
    try {
      if (previous) await previous;
      if (!pane.live(setup)) {
        this.busy = false;
        return;
      }
      await this.run(setup, id);
    } finally {
      finish();
      if (connectsInFlight.get(id) === mine) connectsInFlight.delete(id);
    }
  }

  private async run(setup: PaneSetup, id: string): Promise<void> {
    const { pane } = this;
    let answer: unknown;
    try {
      const exists = await sshTransport.exists(id);
      if (!pane.live(setup)) {
        this.busy = false;
        return;
      }
      if (exists === true) {
        this.busy = false;
        this.markConnected();
        setup.term.focus();
        this.resizeTo(setup);
        void this.detectOs(setup, true);
        return;
      }

      pane.view.setError(null);
      const first = !this.hasConnected;
      if (first) {
        const { username, address } = pane.props().host;
        pane.writeLines(setup, `Connecting to ${username}@${address}...`);
        pane.view.setIsConnecting(true);
      }
      const host = pane.props().host;
      const sent = Date.now();
      try {
        const { cols, rows } = setup.term;
        answer = await sshTransport.connect(id, { host, cols, rows });
      } finally {
        if (first) await sleep(FIRST_CONNECT_HOLD_MS - (Date.now() - sent));
      }
      this.endConnecting();
      if (!pane.live(setup)) {
        await sshTransport.close(id).catch(noop);
        return;
      }
    } catch (error) {
      this.endConnecting();
      if (!pane.live(setup)) return;
      this.failConnect(setup, String(error));
      return;
    }

    // The host-key question keeps the session connecting until it is answered.
    const question = parseHostKeyQuestion(answer);
    if (question) {
      pane.view.openHostKeyDialog(question);
      return;
    }

    this.markConnected();
    const directory = usableDirectory(pane.props().initialCwd);
    if (directory) sshTransport.write(id, cdCommand(directory)).catch(noop);
    setup.term.focus();
    this.resizeTo(setup);
    void this.detectOs(setup, true);
    void autoStartForwards(pane.props().host, {
      live: () => pane.live(setup),
      writeLines: (...lines) => pane.writeLines(setup, ...lines),
    });
  }

  private failConnect(setup: PaneSetup, text: string): void {
    this.autoReconnectArmed = false;
    this.cancelReconnect();
    const { state } = this.pane;
    if (state.stop === "user") return;
    if (state.phase === "connecting") state.move("failed");
    this.pane.view.setError(text);
    this.pane.writeLines(setup, "", `Connection failed: ${text}`, "Press Enter to retry.");
  }

  private async detectOs(setup: PaneSetup, reportHost: boolean): Promise<void> {
    const { pane } = this;
    const id = this.id;
    try {
      const icon = await invoke<string>("detect_os", { id });
      if (!pane.live(setup) || !icon || icon === "unknown") return;
      const props = pane.props();
      if (props.host.id) {
        await invoke("update_host_icon", { hostId: props.host.id, icon });
        pane.props().onHostsRefresh?.();
      }
      if (reportHost) pane.props().onUpdateHost?.({ ...pane.props().host, icon });
    } catch (error) {
      console.error("Failed to detect OS:", error);
    }
  }

  /** Continue (false) or Add and continue (true) in the host-key dialog. */
  async confirmHostKey(addToKnownHosts: boolean): Promise<void> {
    const { pane } = this;
    const setup = pane.setup;
    pane.view.closeHostKeyDialog();
    if (!pane.live(setup)) return;
    const id = this.id;
    try {
      await invoke("confirm_connection", { id, addToKnownHosts });
      if (!pane.live(setup)) return;
      pane.writeLines(setup, "Connected!");
      this.markConnected();
      setup.term.focus();
      this.resizeTo(setup);
      void this.detectOs(setup, false);
    } catch (error) {
      if (!pane.live(setup)) return;
      const text = String(error);
      if (pane.state.phase === "connecting") pane.state.move("failed");
      pane.view.setError(text);
      pane.writeLines(setup, "", `Connection failed: ${text}`, "Press Enter to retry.");
    }
  }

  /** Close in the host-key dialog: the user gives up this connect; the pane stays. */
  abortHostKey(): void {
    const { pane } = this;
    pane.view.closeHostKeyDialog();
    const setup = pane.setup;
    if (pane.live(setup)) pane.writeLines(setup, "", "Connection aborted by user.", "Press Enter to retry.");
    this.userClose();
  }

  /** The user ends the session: no reconnect follows. */
  userClose(): void {
    this.autoReconnectArmed = false;
    this.pane.state.move("closing", "user");
    this.cancelReconnect();
    this.close().catch(noop);
  }

  closing(end: SessionEnd): void {
    if (end.ended) this.cancelReconnect();
    this.autoReconnectArmed = !end.ended;
    // A start under way decides what follows; a lost link is closed until the reconnect.
    const { state } = this.pane;
    if (state.phase === "connected") state.move(this.busy ? "connecting" : "closed");
    else if (state.phase !== "connecting") state.move("closed");
  }

  closed(end: SessionEnd): string {
    if (!end.ended) return "Connection lost. Reconnecting...";
    if (end.userEnded) return "Disconnected.";
    return `Connection closed by remote host (${end.reason}). Press Enter to reconnect.`;
  }

  afterClose(end: SessionEnd): void {
    if (!end.ended) this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    const { pane } = this;
    const setup = pane.setup;
    if (!pane.live(setup)) return;
    if (pane.state.stop !== null || !this.autoReconnectArmed) return;
    if (mountedCount(this.id) === 0 || this.reconnectTimer !== undefined) return;
    if (this.busy || pane.state.phase === "connected") return;
    const delay = reconnectDelay(this.reconnectAttempt);
    this.reconnectAttempt += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = undefined;
      if (!pane.live(setup) || this.busy || pane.state.phase === "connected") return;
      pane.connect();
    }, delay);
  }
}

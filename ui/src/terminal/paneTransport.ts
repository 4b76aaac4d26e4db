// What a pane's session needs from its kind (an SSH shell or a local shell): start, write,
// resize and close, the answer to the session's close event, and whether a start is under
// way. Each kind keeps its own rules (the SSH reconnect and host-key questions, the local
// shell's quick-exit retry) behind this.

import type { Terminal } from "@xterm/xterm";
import type { Host } from "../hosts/host";
import type { HostKeyQuestion } from "../components/dialogs/hostKeyQuestion";
import type { SessionState } from "./sessionState";
import type { TerminalTransport } from "./transport";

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
  openHostKeyDialog(question: HostKeyQuestion): void;
  closeHostKeyDialog(): void;
  setError(text: string | null): void;
  /** The dictionary's "connection closed" text, for a close without a reason. */
  connectionClosedText(): string;
}

/** The pane as its transport sees it. */
export interface PaneContext {
  readonly state: SessionState;
  readonly view: PaneSessionView;
  readonly id: string;
  readonly setup: PaneSetup | null;
  props(): PaneSessionProps;
  live(setup: PaneSetup | null): setup is PaneSetup;
  writeLines(setup: PaneSetup, ...lines: string[]): void;
  /** The session is running: state, view and the connected time. */
  markConnected(): void;
  /** Starts the pane's session anew (its kind chosen by the host at that time). */
  connect(): void;
}

/** What the close event said, as the pane reads it. */
export interface SessionEnd {
  reason: string;
  /** The session is not to come back on its own (the user, a normal end or the pane). */
  ended: boolean;
  /** Ended by the user or by its shell. */
  userEnded: boolean;
}

export interface PaneTransport {
  readonly kind: "ssh" | "pty";
  /** A start is under way: another is not begun, and Enter does not restart. */
  readonly busy: boolean;
  start(): Promise<void>;
  write(data: string): void;
  resize(rows: number, cols: number): void;
  close(): Promise<unknown>;
  /** The start under way is over (its outcome follows, or the pane closes). */
  endConnecting(): void;
  /** The close event, before the pane's view changes: the kind's own bookkeeping. */
  closing(end: SessionEnd): void;
  /**
   * The close event, after the view changed: either the kind takes it over (a restart,
   * answering null) or it gives the line the terminal shows.
   */
  closed(end: SessionEnd): string | null;
  /** After the close line and the close command: what follows (a reconnect). */
  afterClose(end: SessionEnd): void;
  /** Timers stop; the pane's set-up is gone. */
  detach(): void;
}

export const CRLF = "\r\n";
export const noop = () => undefined;
export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, Math.max(0, ms)));

/** What both kinds do alike: the commands under the pane's id, and the end of a start. */
export abstract class KindTransport {
  busy = false;

  constructor(
    protected readonly pane: PaneContext,
    protected readonly commands: TerminalTransport,
  ) {}

  get kind(): TerminalTransport["kind"] {
    return this.commands.kind;
  }

  protected get id(): string {
    return this.pane.id;
  }

  write(data: string): void {
    this.commands.write(this.id, data).catch(noop);
  }

  resize(rows: number, cols: number): void {
    this.commands.resize(this.id, rows, cols).catch(noop);
  }

  close(): Promise<unknown> {
    return this.commands.close(this.id);
  }

  /** A start begins; one while connected re-attaches, so the session stays connected. */
  protected beginStart(): void {
    this.busy = true;
    const { state } = this.pane;
    state.move(state.phase === "connected" ? "connected" : "connecting", null);
  }

  endConnecting(): void {
    this.busy = false;
    this.pane.view.setIsConnecting(false);
  }
}

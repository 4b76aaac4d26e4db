// How a pane reaches its session: the commands and event names of one kind of terminal (an
// SSH shell or a local shell). Both kinds send their output as "<kind>_data_<id>" and end with
// one "<kind>_close_<id>" carrying the reason.

import { invoke } from "../lib/bridge";
import { isLocalHost, sshSessionConfig, type Host } from "../hosts/host";

/** What a connect needs to know; each kind takes what it uses. */
export interface ConnectRequest {
  host: Host;
  cols: number;
  rows: number;
  /** The folder to start in (already checked as usable). */
  directory?: string | null;
}

export interface TerminalTransport {
  readonly kind: "ssh" | "pty";
  dataEvent(id: string): string;
  closeEvent(id: string): string;
  /** Starts the session under `id`; answers as the back end does. */
  connect(id: string, request: ConnectRequest): Promise<unknown>;
  /** Whether a session under `id` is running, so a pane shown again attaches to it. */
  exists(id: string): Promise<boolean>;
  write(id: string, data: string): Promise<unknown>;
  resize(id: string, rows: number, cols: number): Promise<unknown>;
  close(id: string): Promise<unknown>;
}

function events(kind: TerminalTransport["kind"]) {
  return {
    kind,
    dataEvent: (id: string) => `${kind}_data_${id}`,
    closeEvent: (id: string) => `${kind}_close_${id}`,
  };
}

export const sshTransport: TerminalTransport = {
  ...events("ssh"),
  connect: (id, { host }) =>
    invoke<string>("connect_ssh", { config: sshSessionConfig(host, id, host.method ?? null) }),
  exists: (id) => invoke<boolean>("ssh_session_exists", { id }),
  write: (id, data) => invoke("write_ssh", { id, data }),
  resize: (id, rows, cols) => invoke("resize_ssh", { id, rows, cols }),
  close: (id) => invoke("disconnect_ssh", { id }),
};

export const localTransport: TerminalTransport = {
  ...events("pty"),
  connect: (id, { cols, rows, directory }) =>
    invoke("create_pty", { config: directory ? { id, cols, rows, initial_cwd: directory } : { id, cols, rows } }),
  // create_pty on an id that is open answers null and starts nothing: a pane shown again
  // attaches through connect.
  exists: () => Promise.resolve(false),
  write: (id, data) => invoke("write_pty", { id, data }),
  resize: (id, rows, cols) => invoke("resize_pty", { id, rows, cols }),
  close: (id) => invoke("close_pty", { id }),
};

export function transportFor(host: Pick<Host, "method" | "port"> | null | undefined): TerminalTransport {
  return isLocalHost(host) ? localTransport : sshTransport;
}

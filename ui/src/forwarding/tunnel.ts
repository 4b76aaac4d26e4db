// The stored forwarding rule and the running forwards as the back end sends them, and the
// commands that start and stop one forward. Every forward runs under a session id: the
// rule's host id, under which the host's connection settings are registered first.
import { invoke } from "../lib/bridge";

export type TunnelDirection = "local_to_remote" | "remote_to_local" | "dynamic";

export interface Tunnel {
  id: string;
  host_id: string;
  local_port: number;
  dest_host: string;
  dest_port: number;
  direction: string;
  auto_start: boolean;
  label: string;
}

export type ForwardType = "Local" | "Remote";

/** One running forward: the session id, its port and its kind. */
export interface ForwardInfo {
  id: string;
  port: number;
  type: string;
}

/** The running kind of a stored direction, or null for one that never runs (dynamic). */
export function forwardTypeOf(direction: string): ForwardType | null {
  if (direction === "local_to_remote") return "Local";
  if (direction === "remote_to_local") return "Remote";
  return null;
}

export function isRunning(active: readonly ForwardInfo[], hostId: string, port: number, type: ForwardType): boolean {
  return active.some((f) => f.id === hostId && f.port === port && f.type === type);
}

export function startForward(type: ForwardType, hostId: string, port: number, destHost: string, destPort: number) {
  return type === "Local"
    ? invoke<null>("start_local_forward", { id: hostId, localPort: port, destHost, destPort })
    : invoke<null>("start_remote_forward", { id: hostId, remotePort: port, destHost, destPort });
}

export function stopForward(type: ForwardType, hostId: string, port: number) {
  return type === "Local"
    ? invoke<null>("stop_local_forward", { id: hostId, localPort: port })
    : invoke<null>("stop_remote_forward", { id: hostId, remotePort: port });
}

// Starting a host's marked forwarding rules when a terminal pane connects to it directly:
// each rule marked for auto-start that is not running yet is started under its host id,
// one after the other, and the pane's terminal says what happened.
import { invoke } from "../lib/bridge";
import { sshSessionConfig, type Host } from "../hosts/host";
import { forwardTypeOf, isRunning, startForward, type ForwardInfo, type Tunnel } from "./tunnel";

/** The pane the rules are started for. */
export interface AutoStartPane {
  /** False once the pane's set-up has been torn down: nothing more is started or written. */
  live(): boolean;
  /** Writes each text as one terminal line. */
  writeLines(...lines: string[]): void;
}

export async function autoStartForwards(host: Host, pane: AutoStartPane): Promise<void> {
  let rules: Tunnel[];
  let active: ForwardInfo[];
  try {
    rules = (await invoke<Tunnel[]>("get_tunnels", { hostId: host.id })) ?? [];
    if (rules.length === 0) return;
    active = (await invoke<ForwardInfo[]>("get_active_forwards")) ?? [];
  } catch (error) {
    console.error("Failed to auto-start tunnels:", error);
    return;
  }
  for (const rule of rules) {
    const type = forwardTypeOf(rule.direction);
    if (!rule.auto_start || !type) continue;
    if (isRunning(active, rule.host_id, rule.local_port, type)) continue;
    if (!pane.live()) return;
    pane.writeLines("", `Auto-starting forwarding: ${rule.local_port} -> ${rule.dest_host}:${rule.dest_port}`);
    try {
      await invoke("register_session_config", { config: sshSessionConfig(host, rule.host_id, host.method ?? null) });
      await startForward(type, rule.host_id, rule.local_port, rule.dest_host, rule.dest_port);
    } catch (error) {
      if (pane.live()) pane.writeLines("", `Failed to auto-start forwarding ${rule.local_port}: ${String(error)}`);
    }
  }
}

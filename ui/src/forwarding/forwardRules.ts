// The forwarding view's form of a stored rule and the rules the view applies to it:
// conversion both ways, port texts, labels, search, grouping by host and running marks.
import type { Host } from "../hosts/host";
import type { ForwardInfo, ForwardType, Tunnel } from "./tunnel";

export type RuleType = "Local" | "Remote" | "Dynamic";

export const RULE_TYPES: readonly RuleType[] = ["Local", "Remote", "Dynamic"];

/** The selection while a new rule is being made. */
export const NEW_RULE = "__new__";

export const BIND_ADDRESS = "127.0.0.1";

export interface ForwardRule {
  id: string;
  label: string;
  type: RuleType;
  /** For a Remote rule: the port the intermediate host listens on. */
  localPort: string;
  bindAddress: string;
  intermediateHostId: string;
  destinationAddress: string;
  destinationPort: string;
  autoStart: boolean;
}

export const emptyForm = (): ForwardRule => ({
  id: "",
  label: "",
  type: "Local",
  localPort: "",
  bindAddress: BIND_ADDRESS,
  intermediateHostId: "",
  destinationAddress: "",
  destinationPort: "",
  autoStart: false,
});

const DIRECTION_OF: Record<RuleType, string> = {
  Local: "local_to_remote",
  Remote: "remote_to_local",
  Dynamic: "dynamic",
};

export function ruleTypeOf(direction: string): RuleType {
  if (direction === "local_to_remote") return "Local";
  if (direction === "remote_to_local") return "Remote";
  return "Dynamic";
}

/** The running kind of a rule type; a Dynamic rule never runs. */
export function forwardTypeOfRule(type: RuleType): ForwardType | null {
  return type === "Dynamic" ? null : type;
}

/** The leading decimal integer of a port text ("8080x" is 8080), 0 when it has none. */
export function portNumber(text: string): number {
  const match = /^\s*(\d+)/.exec(text);
  return match ? Number(match[1]) : 0;
}

export function fromTunnel(tunnel: Tunnel): ForwardRule {
  return {
    id: tunnel.id,
    label: tunnel.label.trim() || `${tunnel.local_port} -> ${tunnel.dest_host}:${tunnel.dest_port}`,
    type: ruleTypeOf(tunnel.direction),
    localPort: String(tunnel.local_port),
    bindAddress: BIND_ADDRESS,
    intermediateHostId: tunnel.host_id,
    destinationAddress: tunnel.dest_host,
    destinationPort: String(tunnel.dest_port),
    autoStart: tunnel.auto_start,
  };
}

export function toTunnel(rule: ForwardRule): Tunnel {
  const part = (text: string) => text || "?";
  const label =
    rule.label.trim() ||
    `${part(rule.localPort)} -> ${part(rule.destinationAddress)}:${part(rule.destinationPort)}`;
  return {
    id: rule.id,
    host_id: rule.intermediateHostId,
    local_port: portNumber(rule.localPort),
    dest_host: rule.destinationAddress ?? "",
    dest_port: portNumber(rule.destinationPort),
    direction: DIRECTION_OF[rule.type],
    auto_start: rule.autoStart ?? false,
    label,
  };
}

/** What Save needs: a host and a local port, and for Local and Remote a destination. */
export function hasRequiredFields(form: ForwardRule): boolean {
  if (!form.intermediateHostId || !form.localPort) return false;
  if (form.type === "Dynamic") return true;
  return !!form.destinationAddress && !!form.destinationPort;
}

export function searchRules(rules: readonly ForwardRule[], text: string): ForwardRule[] {
  const needle = text.toLowerCase();
  return rules.filter((rule) => rule.label.toLowerCase().includes(needle));
}

export interface RuleGroup {
  hostId: string;
  /** The host's label; the host id when the host has none or is not saved. */
  title: string;
  rules: ForwardRule[];
}

/** Groups in the order of the saved hosts, then those of unknown host ids by first rule. */
export function groupRules(rules: readonly ForwardRule[], hosts: readonly Host[]): RuleGroup[] {
  const byHost = new Map<string, ForwardRule[]>();
  for (const rule of rules) {
    const list = byHost.get(rule.intermediateHostId);
    if (list) list.push(rule);
    else byHost.set(rule.intermediateHostId, [rule]);
  }
  const groups: RuleGroup[] = [];
  for (const host of hosts) {
    const list = byHost.get(host.id);
    if (!list) continue;
    groups.push({ hostId: host.id, title: host.label || host.id, rules: list });
    byHost.delete(host.id);
  }
  for (const [hostId, list] of byHost) groups.push({ hostId, title: hostId, rules: list });
  return groups;
}

/** For each running forward, the first rule (in list order) of its host, port text and type. */
export function runningRuleIds(rules: readonly ForwardRule[], active: readonly ForwardInfo[]): Set<string> {
  const running = new Set<string>();
  for (const forward of active) {
    const rule = rules.find(
      (r) => r.intermediateHostId === forward.id && r.localPort === String(forward.port) && r.type === forward.type,
    );
    if (rule) running.add(rule.id);
  }
  return running;
}

/** The active list without the forwards of one rule (after its stop). */
export function withoutForwardsOf(active: readonly ForwardInfo[], rule: ForwardRule): ForwardInfo[] {
  return active.filter(
    (f) => !(f.id === rule.intermediateHostId && f.port === portNumber(rule.localPort) && f.type === rule.type),
  );
}

/** After a save: the old list without the saved id and that host's rules, then the host's rules. */
export function withHostRules(rules: readonly ForwardRule[], savedId: string, hostId: string, fresh: ForwardRule[]) {
  return [...rules.filter((r) => r.id !== savedId && r.intermediateHostId !== hostId), ...fresh];
}

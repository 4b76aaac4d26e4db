// The forwarding view's state and what its controls do: the rules of every saved host
// (reloaded on any window's change), the selection and its form, the running forwards
// (polled every 2000 ms), save, start, stop and delete.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke, showMessage } from "../lib/bridge";
import { sshSessionConfig, type Host } from "../hosts/host";
import { useLanguage } from "../i18n/useLanguage";
import { useTimedFlag } from "../components/useTimedFlag";
import { useStoreChanges } from "../lib/storeChanges";
import {
  NEW_RULE,
  emptyForm,
  forwardTypeOfRule,
  fromTunnel,
  hasRequiredFields,
  portNumber,
  runningRuleIds,
  toTunnel,
  withHostRules,
  withoutForwardsOf,
  type ForwardRule,
  type RuleType,
} from "./forwardRules";
import { startForward, stopForward, type ForwardInfo, type Tunnel } from "./tunnel";

export const ACTIVE_POLL_MS = 2000;
export const SAVED_NOTICE_MS = 2000;

const errorText = (error: unknown) => (typeof error === "string" ? error : error instanceof Error ? error.message : String(error));

async function loadRules(hosts: readonly Host[]): Promise<ForwardRule[]> {
  const rules: ForwardRule[] = [];
  for (const host of hosts) {
    try {
      const tunnels = (await invoke<Tunnel[]>("get_tunnels", { hostId: host.id })) ?? [];
      rules.push(...tunnels.map(fromTunnel));
    } catch (error) {
      console.error("Failed to load tunnels:", error);
    }
  }
  return rules;
}

export function useForwarding(hosts: readonly Host[]) {
  const { t } = useLanguage();
  const [rules, setRules] = useState<ForwardRule[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [form, setForm] = useState<ForwardRule>(emptyForm);
  const [active, setActive] = useState<ForwardInfo[]>([]);
  const [running, setRunning] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [savedNotice, flashSaved, clearSaved] = useTimedFlag(SAVED_NOTICE_MS);
  const hostsRef = useRef(hosts);
  hostsRef.current = hosts;
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  // A newer load wins over one still running. A saved rule that is gone from the store
  // (another window deleted it) is no longer edited here, so Save cannot bring it back.
  const loadGeneration = useRef(0);
  const reloadAll = useCallback(async () => {
    const generation = ++loadGeneration.current;
    const loaded = await loadRules(hostsRef.current);
    if (generation !== loadGeneration.current) return;
    setRules(loaded);
    const chosen = selectedRef.current;
    if (chosen && chosen !== NEW_RULE && !loaded.some((rule) => rule.id === chosen)) {
      setSelected(null);
      setForm(emptyForm());
      setError(null);
    }
  }, []);

  // The rules follow the saved hosts (none left: no rules) and every window's rule changes.
  useEffect(() => {
    void reloadAll();
  }, [hosts, reloadAll]);
  useStoreChanges(["tunnels"], () => void reloadAll());

  useEffect(() => {
    let stopped = false;
    const poll = async () => {
      try {
        const list = (await invoke<ForwardInfo[]>("get_active_forwards")) ?? [];
        if (!stopped) setActive(list);
      } catch (err) {
        console.error("Failed to get active forwards:", err);
      }
    };
    void poll();
    const timer = window.setInterval(() => void poll(), ACTIVE_POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, []);

  useEffect(() => setRunning(runningRuleIds(rules, active)), [rules, active]);

  const selectRule = useCallback((rule: ForwardRule) => {
    setSelected(rule.id);
    setForm({ ...rule });
    setError(null);
  }, []);

  const newRule = useCallback((type: RuleType) => {
    setForm({ ...emptyForm(), type, intermediateHostId: hostsRef.current[0]?.id ?? "" });
    setSelected(NEW_RULE);
    setError(null);
  }, []);

  const deselect = useCallback(() => {
    setSelected(null);
    setForm(emptyForm());
    setError(null);
  }, []);

  /** Stops the rule's forward; throws the command's failure. */
  const stopRule = useCallback(async (rule: ForwardRule) => {
    const type = forwardTypeOfRule(rule.type);
    if (!type) return;
    await stopForward(type, rule.intermediateHostId, portNumber(rule.localPort));
    setActive((current) => withoutForwardsOf(current, rule));
  }, []);

  const save = useCallback(async () => {
    setError(null);
    if (!hasRequiredFields(form)) {
      setError(t.portForwarding.requiredFields);
      return;
    }
    const id = selected === NEW_RULE || !selected ? `tunnel-${Date.now()}` : selected;
    const listed = rules.find((r) => r.id === id);
    const rule: ForwardRule = { ...(listed ?? {}), ...form, id };
    try {
      // A running rule's forward runs with the values it was started with, and a changed port,
      // host or type would no longer match it: it stops first, and Start runs the new values.
      if (listed && running.has(listed.id)) await stopRule(listed);
      await invoke("save_tunnel", { tunnel: toTunnel(rule) });
      const fresh = (await invoke<Tunnel[]>("get_tunnels", { hostId: rule.intermediateHostId })) ?? [];
      setRules((current) => withHostRules(current, id, rule.intermediateHostId, fresh.map(fromTunnel)));
      setSelected(id);
      flashSaved();
    } catch (err) {
      console.error("Failed to save tunnel:", err);
      setError(errorText(err));
    }
  }, [form, selected, rules, running, stopRule, t, flashSaved]);

  const start = useCallback(async (rule: ForwardRule) => {
    const host = hostsRef.current.find((h) => h.id === rule.intermediateHostId);
    if (!host) {
      showMessage(t.portForwarding.hostNotFound);
      return;
    }
    try {
      await invoke("register_session_config", { config: sshSessionConfig(host, host.id) });
      const type = forwardTypeOfRule(rule.type);
      // A Dynamic rule: the back end runs no SOCKS proxy.
      if (!type) {
        showMessage(t.portForwarding.dynamicNotSupported);
        return;
      }
      await startForward(type, host.id, portNumber(rule.localPort), rule.destinationAddress, portNumber(rule.destinationPort));
      setRunning((current) => new Set(current).add(rule.id));
    } catch (err) {
      console.error("Failed to start forward:", err);
      showMessage(`${t.terminal.startFailed} ${errorText(err)}`);
    }
  }, [t]);

  const stop = useCallback(async (rule: ForwardRule) => {
    try {
      await stopRule(rule);
    } catch (err) {
      console.error("Failed to stop forward:", err);
    }
  }, [stopRule]);

  /** Deletes a rule (stopping it first when it runs); the failure's text, or null. */
  const remove = useCallback(async (rule: ForwardRule): Promise<string | null> => {
    if (running.has(rule.id)) {
      try {
        await stopRule(rule);
      } catch (err) {
        console.error("Failed to stop forward:", err);
      }
    }
    try {
      await invoke("delete_tunnel", { id: rule.id });
    } catch (err) {
      console.error("Failed to delete tunnel:", err);
      setError(errorText(err));
      return errorText(err);
    }
    await reloadAll();
    if (selected === rule.id) {
      setSelected(null);
      setForm(emptyForm());
    }
    return null;
  }, [running, stopRule, reloadAll, selected]);

  const selectedRule = useMemo(() => rules.find((r) => r.id === selected) ?? null, [rules, selected]);

  return {
    rules,
    selected,
    selectedRule,
    form,
    setForm,
    running,
    error,
    savedNotice,
    clearSaved,
    selectRule,
    newRule,
    deselect,
    save,
    start,
    stop,
    remove,
  };
}

export type ForwardingState = ReturnType<typeof useForwarding>;

// App's copy of the saved hosts and groups, and every change a view asks for. Failures
// go to the console only, except a refused group deletion, which the caller shows. The
// copy follows the store: any window's change to hosts or groups reloads it.
import { useCallback, useMemo, useRef, useState } from "react";
import { invoke } from "../lib/bridge";
import { newId } from "../lib/newId";
import { useStoreChanges } from "../lib/storeChanges";
import type { Host } from "../hosts/host";
import { checkEdit, type StaleReason } from "../hosts/staleEdit";

export interface HostStore {
  hosts: Host[];
  groups: string[];
  /** Store groups and the hosts' own groups, without repeats, in code-unit order. */
  allGroups: string[];
  loadHostsAndGroups(): Promise<void>;
  /** The same load, but a failure rejects (after being logged) instead of passing silently. */
  reloadHostsAndGroups(): Promise<void>;
  saveHost(host: Host): Promise<void>;
  /**
   * Saves an existing host's edit unless another window deleted or changed that host
   * since `opened` was shown: then nothing is saved and the reason is answered. Rejects
   * when the store cannot be read.
   */
  saveEditedHost(opened: Host, record: Host): Promise<StaleReason | null>;
  /** A pane's OS report: only the icon of that host changes. */
  patchHostIcon(host: Host): void;
  removeHost(id: string): Promise<void>;
  duplicateHost(host: Host): Promise<void>;
  addGroup(name: string): Promise<void>;
  /** Rejects with the store's error text when the group cannot be deleted. */
  deleteGroup(name: string): Promise<void>;
}

export function unionGroups(groups: readonly string[], hosts: readonly Host[]): string[] {
  const names = new Set(groups);
  for (const host of hosts) if (host.group) names.add(host.group);
  // Plain code-unit order, as Array.prototype.sort compares strings.
  return Array.from(names).sort();
}

export function useHostStore(): HostStore {
  const [hosts, setHosts] = useState<Host[]>([]);
  const [groups, setGroups] = useState<string[]>([]);
  const loadCall = useRef(0);

  const load = useCallback(async (rethrow: boolean) => {
    const call = ++loadCall.current;
    try {
      const [hostAnswer, groupAnswer] = await Promise.all([
        invoke<Host[] | null>("get_hosts"),
        invoke<string[] | null>("get_groups"),
      ]);
      // An older call's answer never overwrites a newer one's.
      if (call !== loadCall.current) return;
      setGroups(groupAnswer ?? []);
      // An empty answer empties the list: a deleted last host must not linger.
      setHosts(hostAnswer ?? []);
    } catch (error) {
      console.error("Failed to load data:", error);
      if (rethrow) throw error;
    }
  }, []);
  const loadHostsAndGroups = useCallback(() => load(false), [load]);
  const reloadHostsAndGroups = useCallback(() => load(true), [load]);
  useStoreChanges(["hosts", "groups"], () => void loadHostsAndGroups());

  // The pane has stored the icon itself (update_host_icon) and reloads the lists; its
  // record is the tab's copy from when the tab opened, so nothing else of it is used.
  const patchHostIcon = useCallback((host: Host) => {
    setHosts((current) =>
      current.map((item) => (item.id === host.id && item.icon !== host.icon ? { ...item, icon: host.icon } : item)),
    );
  }, []);

  /**
   * Runs one store command, then `done` and a reload. A failure is logged with the
   * `failure` prefix and changes nothing; with `rethrow` the caller gets it too.
   */
  const changeThenReload = useCallback(
    async (command: string, args: Record<string, unknown>, failure: string, rethrow = false, done?: () => void) => {
      try {
        await invoke(command, args);
      } catch (error) {
        console.error(failure, error);
        if (rethrow) throw error;
        return;
      }
      done?.();
      void loadHostsAndGroups();
    },
    [loadHostsAndGroups],
  );

  // The list shows the saved host at once, before the reload answers.
  const saveHost = useCallback(
    (host: Host) =>
      changeThenReload("save_host", { host }, "Failed to save host:", false, () => {
        setHosts((current) => {
          const index = current.findIndex((item) => item.id === host.id);
          if (index < 0) return [...current, host];
          const copy = current.slice();
          copy[index] = host;
          return copy;
        });
        const group = host.group ?? "";
        if (group.trim()) setGroups((current) => (current.includes(group) ? current : [...current, group]));
      }),
    [changeThenReload],
  );

  const saveEditedHost = useCallback(
    async (opened: Host, record: Host) => {
      const stored = (await invoke<Host[] | null>("get_hosts")) ?? [];
      const checked = checkEdit(opened, stored, record);
      if (!checked.ok) {
        void loadHostsAndGroups();
        return checked.reason;
      }
      void saveHost(checked.host);
      return null;
    },
    [saveHost, loadHostsAndGroups],
  );

  const removeHost = useCallback(
    (id: string) => changeThenReload("delete_host", { id }, "Failed to delete host:"),
    [changeThenReload],
  );

  // The copy is made of the host as the store holds it now: a host another window has
  // deleted is not brought back, nor its changes undone in the copy.
  const duplicateHost = useCallback(
    async (host: Host) => {
      let current: Host | undefined;
      try {
        current = ((await invoke<Host[] | null>("get_hosts")) ?? []).find((item) => item.id === host.id);
      } catch (error) {
        console.error("Failed to duplicate host:", error);
        return;
      }
      if (!current) {
        console.error("Failed to duplicate host:", "deleted in another window");
        void loadHostsAndGroups();
        return;
      }
      await changeThenReload("save_host", { host: { ...current, id: newId(), label: `${current.label} (Copy)` } }, "Failed to duplicate host:");
    },
    [changeThenReload, loadHostsAndGroups],
  );

  const addGroup = useCallback(
    (name: string) => changeThenReload("add_group", { name }, "Failed to save group:"),
    [changeThenReload],
  );

  const deleteGroup = useCallback(
    (name: string) => changeThenReload("delete_group", { name }, "Failed to delete group:", true),
    [changeThenReload],
  );

  const allGroups = useMemo(() => unionGroups(groups, hosts), [groups, hosts]);

  return {
    hosts,
    groups,
    allGroups,
    loadHostsAndGroups,
    reloadHostsAndGroups,
    saveHost,
    saveEditedHost,
    patchHostIcon,
    removeHost,
    duplicateHost,
    addGroup,
    deleteGroup,
  };
}

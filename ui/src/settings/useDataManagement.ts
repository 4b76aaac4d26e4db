// The settings view's Data Management card: the database summary, copying its path,
// and export and import of the whole store as one JSON backup file.
import { useCallback, useRef, useState } from "react";
import { invoke, openDialog, saveDialog, showMessage, type DialogFilter } from "../lib/bridge";
import { dispatchAiConfigChanged } from "../lib/windowEvents";
import { useLanguage } from "../i18n/useLanguage";
import { useTimedFlag } from "../components/useTimedFlag";
import type { StoredAiConfig } from "../app/useAiSettings";

export interface DbInfo {
  db_path: string;
  hosts_count: number;
  tunnels_count: number;
}

export const BACKUP_DEFAULT_NAME = "Mirelkovan.json";
export const BACKUP_FILTERS: DialogFilter[] = [{ name: "JSON", extensions: ["json"] }];
/** How long the copy button's tooltip reads "Copied". */
export const PATH_COPIED_MS = 1500;

export interface DataManagement {
  dbInfo: DbInfo | null;
  copied: boolean;
  refreshDbInfo(): void;
  copyPath(): Promise<void>;
  exportData(): Promise<void>;
  importData(): Promise<void>;
}

export interface DataManagementDeps {
  /** Reloads hosts and groups; rejects when the store cannot be read. */
  reloadHostsAndGroups(): Promise<void>;
  /** Takes the store's AI settings into the page (fields and local storage). */
  adoptAiConfig(config: StoredAiConfig): void;
}

export function useDataManagement({ reloadHostsAndGroups, adoptAiConfig }: DataManagementDeps): DataManagement {
  const { t } = useLanguage();
  const [dbInfo, setDbInfo] = useState<DbInfo | null>(null);
  const [copied, flashCopied] = useTimedFlag(PATH_COPIED_MS);
  const infoCall = useRef(0);

  // Only the newest request's answer counts; a failure hides the summary.
  const refreshDbInfo = useCallback(() => {
    const call = ++infoCall.current;
    invoke<DbInfo>("get_db_info").then(
      (info) => {
        if (call === infoCall.current) setDbInfo(info ?? null);
      },
      () => {
        if (call === infoCall.current) setDbInfo(null);
      },
    );
  }, []);

  const copyPath = useCallback(async () => {
    if (!dbInfo) return;
    try {
      await navigator.clipboard.writeText(dbInfo.db_path);
    } catch {
      return; // a refused clipboard shows nothing
    }
    flashCopied();
  }, [dbInfo, flashCopied]);

  const exportData = useCallback(async () => {
    try {
      const path = await saveDialog({ defaultPath: BACKUP_DEFAULT_NAME, filters: BACKUP_FILTERS });
      if (!path) return;
      await invoke("export_data", { path });
      showMessage(t.settings.exportSuccess);
    } catch (error) {
      console.error("Export failed:", error);
      showMessage(t.settings.exportError + String(error));
    }
  }, [t]);

  // The store imports in one transaction, so a failed import_data leaves it (and the
  // page) as it was. Once it succeeded the page follows the store: hosts and groups are
  // reloaded whatever happens next, and the AI fields, the event and the success message
  // come only when every read succeeded.
  const importData = useCallback(async () => {
    const fail = (error: unknown) => {
      console.error("Import failed:", error);
      showMessage(t.settings.importError + String(error));
    };
    let path: string | null;
    try {
      path = await openDialog({ filters: BACKUP_FILTERS });
      if (!path) return;
      await invoke("import_data", { path });
    } catch (error) {
      fail(error);
      return;
    }
    const [hosts, ai] = await Promise.allSettled([
      reloadHostsAndGroups(),
      invoke<StoredAiConfig>("get_ai_config"),
    ]);
    if (hosts.status === "rejected") return fail(hosts.reason);
    if (ai.status === "rejected") return fail(ai.reason);
    adoptAiConfig(ai.value ?? {});
    dispatchAiConfigChanged();
    showMessage(t.settings.importSuccess);
  }, [t, reloadHostsAndGroups, adoptAiConfig]);

  return { dbInfo, copied, refreshDbInfo, copyPath, exportData, importData };
}

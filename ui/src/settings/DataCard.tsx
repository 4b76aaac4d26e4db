// Data Management: where the database is, what it holds, export and import.
import { Copy, Database, Download, Upload } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import type { DataManagement } from "./useDataManagement";
import { SettingsCard } from "./SettingsCard";

export function DataCard({ data }: { data: DataManagement }) {
  const { t } = useLanguage();
  const { dbInfo } = data;
  const copyTitle = data.copied ? t.settings.pathCopied : t.settings.copyPath;
  const action =
    "flex items-center justify-center gap-2 rounded-lg border border-mk-surface0 bg-mk-crust px-3 py-2 text-sm text-mk-text hover:border-mk-surface1 hover:text-white";
  return (
    <SettingsCard icon={Database} iconClass="text-mk-mauve" title={t.settings.dataManagement}>
      {dbInfo && (
        <div className="mb-4 space-y-2 rounded-lg border border-mk-surface0 bg-mk-crust/60 p-3" data-db-info>
          <div className="text-xs text-mk-overlay">{t.settings.dbPath}</div>
          <div className="flex items-center gap-2">
            <span className="min-w-0 flex-1 truncate font-mono text-xs text-mk-subtext" title={dbInfo.db_path} data-db-path>
              {dbInfo.db_path}
            </span>
            <button
              type="button"
              title={copyTitle}
              aria-label={copyTitle}
              className="shrink-0 rounded-md p-1 text-mk-subtext hover:bg-mk-surface0 hover:text-white"
              onClick={() => void data.copyPath()}
            >
              <Copy size={14} />
            </button>
          </div>
          <div className="flex items-center justify-between gap-2 text-xs">
            <span className="text-mk-overlay">{t.settings.hostsCount}</span>
            <span className="text-mk-subtext" data-db-counts>
              {`${dbInfo.hosts_count} · tunnels: ${dbInfo.tunnels_count}`}
            </span>
          </div>
        </div>
      )}
      <div className="grid grid-cols-2 gap-3">
        <button type="button" className={action} onClick={() => void data.exportData()}>
          <Download size={16} />
          {t.settings.export}
        </button>
        <button type="button" className={action} onClick={() => void data.importData()}>
          <Upload size={16} />
          {t.settings.import}
        </button>
      </div>
      <p className="mt-2 text-xs text-mk-yellow/80" data-backup-note>
        {t.settings.backupClearText}
      </p>
    </SettingsCard>
  );
}

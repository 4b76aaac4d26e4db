// Running and finished transfers of one browser.
import { ArrowDown, ArrowUp, X } from "lucide-react";
import clsx from "clsx";
import { useLanguage } from "../i18n/useLanguage";
import { formatSize, type Phase, type TransferRow } from "./sftpModel";

const PHASE_COLOUR: Record<Phase, string> = {
  done: "text-mk-green",
  saving: "text-mk-yellow",
  error: "text-mk-red",
  active: "text-mk-blue",
};
const PHASE_BAR: Record<Phase, string> = {
  done: "bg-mk-green",
  saving: "bg-mk-yellow",
  error: "bg-mk-red",
  active: "bg-mk-blue",
};

export function TransferPanel({ rows, onClose }: { rows: TransferRow[]; onClose(): void }) {
  const { t } = useLanguage();
  if (rows.length === 0) return null;
  const badge: Record<Phase, string> = {
    done: t.terminal.transferCompleted,
    saving: t.terminal.transferSaving,
    error: t.terminal.transferError,
    active: t.terminal.transferTransferring,
  };
  return (
    <div className="max-h-[140px] overflow-y-auto border-t border-mk-surface0 bg-mk-mantle px-3 py-2" data-transfer-panel>
      <div className="mb-1 flex items-center justify-between text-xs font-semibold text-mk-subtext">
        <span>{t.terminal.fileTransfers}</span>
        <button type="button" title={t.terminal.closeTransfers} onClick={onClose} className="hover:text-white" data-transfers-close>
          <X size={14} />
        </button>
      </div>
      {rows.map((row) => {
        const Arrow = row.type === "download" ? ArrowDown : ArrowUp;
        return (
          <div key={row.id} className="py-1" data-transfer-row={row.id} data-phase={row.phase}>
            <div className="flex items-center gap-2 text-xs">
              <Arrow size={12} className={PHASE_COLOUR[row.phase]} />
              <span className="min-w-0 flex-1 truncate text-mk-text">{row.fileName}</span>
              <span className={clsx("rounded px-1", PHASE_COLOUR[row.phase])} data-transfer-badge>
                {badge[row.phase]}
              </span>
              <span className="text-mk-overlay" data-transfer-sizes>
                {formatSize(row.transferred)} / {formatSize(row.total)}
              </span>
            </div>
            <div className="mt-1 h-0.5 w-full rounded bg-mk-surface0">
              <div
                className={clsx("h-full rounded transition-all duration-200", PHASE_BAR[row.phase])}
                style={{ width: `${Math.min(100, row.progress)}%` }}
                data-transfer-bar
              />
            </div>
          </div>
        );
      })}
    </div>
  );
}

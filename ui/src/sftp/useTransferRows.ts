// The transfer rows of one browser, fed by "sftp_transfer_progress" events of its session:
// final events apply at once, the others at most once per 180 ms, each transfer keeping its own
// latest figures (ProgressBatcher).
import { useCallback, useEffect, useState } from "react";
import { listen } from "../lib/bridge";
import { ProgressBatcher } from "./progressBatcher";
import { applyProgress, setPhase, type Phase, type ProgressPayload, type TransferRow } from "./sftpModel";

export const PROGRESS_INTERVAL_MS = 180;

export function useTransferRows(sessionId: string) {
  const [rows, setRows] = useState<TransferRow[]>([]);

  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    const batcher = new ProgressBatcher(
      (payloads) => setRows((old) => payloads.reduce(applyProgress, old)),
      PROGRESS_INTERVAL_MS,
    );
    void listen<ProgressPayload>("sftp_transfer_progress", ({ payload }) => {
      if (!payload || payload.sessionId !== sessionId) return;
      batcher.push(payload);
    }).then((fn) => {
      if (gone) void fn();
      else unlisten = fn;
    });
    return () => {
      gone = true;
      if (unlisten) void unlisten();
      batcher.stop();
    };
  }, [sessionId]);

  /** A download row that starts before its first event (kept when it exists already). */
  const startRow = useCallback((row: TransferRow) => {
    setRows((old) => (old.some((r) => r.id === row.id) ? old : [...old, row]));
  }, []);
  const finishRow = useCallback((id: string, phase: Phase, missing?: TransferRow) => {
    setRows((old) => setPhase(old, id, phase, missing));
  }, []);
  const clear = useCallback(() => setRows([]), []);
  return { rows, startRow, finishRow, clear };
}

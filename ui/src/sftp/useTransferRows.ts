// The transfer rows of one browser, fed by "sftp_transfer_progress" events of its session:
// final events apply at once, the others at most once per 180 ms (the latest one wins).
import { useCallback, useEffect, useRef, useState } from "react";
import { listen } from "../lib/bridge";
import { applyProgress, setPhase, type Phase, type ProgressPayload, type TransferRow } from "./sftpModel";

export const PROGRESS_INTERVAL_MS = 180;

export function useTransferRows(sessionId: string) {
  const [rows, setRows] = useState<TransferRow[]>([]);
  const pending = useRef<ProgressPayload | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    void listen<ProgressPayload>("sftp_transfer_progress", ({ payload }) => {
      if (!payload || payload.sessionId !== sessionId) return;
      if (payload.done) {
        pending.current = null;
        if (timer.current) clearTimeout(timer.current);
        timer.current = null;
        setRows((old) => applyProgress(old, payload));
        return;
      }
      pending.current = payload;
      if (timer.current) return;
      timer.current = setTimeout(() => {
        timer.current = null;
        const p = pending.current;
        pending.current = null;
        if (p) setRows((old) => applyProgress(old, p));
      }, PROGRESS_INTERVAL_MS);
    }).then((fn) => {
      if (gone) void fn();
      else unlisten = fn;
    });
    return () => {
      gone = true;
      if (unlisten) void unlisten();
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      pending.current = null;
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

// Coalesces "sftp_transfer_progress" payloads per transfer: a final payload is handed on at once;
// the others wait at most one interval, and only each transfer's latest is handed on. A final
// payload drops only its own transfer's pending one.
import { rowId, type ProgressPayload } from "./sftpModel";

export class ProgressBatcher {
  private pending = new Map<string, ProgressPayload>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly apply: (payloads: ProgressPayload[]) => void,
    private readonly intervalMs: number,
  ) {}

  push(payload: ProgressPayload): void {
    const id = rowId(payload.type, payload.fileName);
    if (payload.done) {
      this.pending.delete(id);
      this.apply([payload]);
      return;
    }
    this.pending.set(id, payload);
    if (this.timer) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      const due = Array.from(this.pending.values());
      this.pending.clear();
      if (due.length) this.apply(due);
    }, this.intervalMs);
  }

  stop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pending.clear();
  }
}

// The one state of a pane's terminal session and the only way it changes: `move`, which
// checks the step against the table below and refuses any other.

export type SessionPhase = "connecting" | "connected" | "closing" | "closed" | "failed";

/**
 * Why a session that ends is not to come back on its own: it ended normally or its pane
 * is gone ("final"), or the user ended it ("user"). The next start clears it.
 */
export type SessionStop = "final" | "user" | null;

/** The phases each phase may move to; staying in a phase is always allowed. */
const NEXT: Record<SessionPhase, readonly SessionPhase[]> = {
  // Nothing running: a start, or Enter's close before the restart.
  closed: ["connecting", "closing"],
  // A start (or its host-key question) under way: its outcome, its shell ending during
  // the start, or the user giving it up.
  connecting: ["connected", "failed", "closed", "closing"],
  // The session ended, is being closed, or lost while a re-attach was under way.
  connected: ["closed", "closing", "connecting"],
  closing: ["connecting", "closed"],
  failed: ["connecting", "closing", "closed"],
};

export function canMove(from: SessionPhase, to: SessionPhase): boolean {
  return from === to || NEXT[from].includes(to);
}

export class SessionState {
  private current: SessionPhase = "closed";
  private currentStop: SessionStop = null;

  get phase(): SessionPhase {
    return this.current;
  }

  get stop(): SessionStop {
    return this.currentStop;
  }

  /**
   * Moves to `to` (and sets `stop` when given). A step the table does not allow changes
   * nothing, is logged in development and answers false.
   */
  move(to: SessionPhase, stop?: SessionStop): boolean {
    if (!canMove(this.current, to)) {
      if (import.meta.env.DEV) console.error(`Terminal session: refused move from ${this.current} to ${to}`);
      return false;
    }
    this.current = to;
    if (stop !== undefined) this.currentStop = stop;
    return true;
  }
}

import { afterEach, describe, expect, it, vi } from "vitest";
import { SessionState, type SessionPhase } from "./sessionState";

/** A way to each phase from the start. */
const PATHS: Record<SessionPhase, SessionPhase[]> = {
  closed: [],
  connecting: ["connecting"],
  connected: ["connecting", "connected"],
  closing: ["connecting", "closing"],
  failed: ["connecting", "failed"],
};

function stateAt(phase: SessionPhase): SessionState {
  const state = new SessionState();
  for (const step of PATHS[phase]) expect(state.move(step)).toBe(true);
  expect(state.phase).toBe(phase);
  return state;
}

describe("session state", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[SessionPhase, SessionPhase]>([
    ["closed", "connecting"],
    ["closed", "closing"],
    ["connecting", "connected"],
    ["connecting", "failed"],
    ["connecting", "closing"],
    ["connecting", "closed"],
    ["connected", "closed"],
    ["connected", "closing"],
    ["connected", "connecting"],
    ["closing", "connecting"],
    ["closing", "closed"],
    ["failed", "connecting"],
    ["failed", "closing"],
    ["connected", "connected"],
  ])("moves from %s to %s", (from, to) => {
    const state = stateAt(from);
    expect(state.move(to)).toBe(true);
    expect(state.phase).toBe(to);
  });

  it.each<[SessionPhase, SessionPhase]>([
    ["closed", "connected"],
    ["closed", "failed"],
    ["connected", "failed"],
    ["closing", "connected"],
    ["closing", "failed"],
    ["failed", "connected"],
  ])("refuses to move from %s to %s and changes nothing", (from, to) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const state = stateAt(from);
    state.move(from, "user");
    expect(state.move(to, null)).toBe(false);
    expect(state.phase).toBe(from);
    expect(state.stop).toBe("user");
    expect(logged).toHaveBeenCalledOnce();
  });

  it("keeps the stop reason until a move sets another", () => {
    const state = stateAt("connected");
    state.move("closing", "user");
    state.move("closed");
    expect(state.stop).toBe("user");
    state.move("connecting", null);
    expect(state.stop).toBeNull();
  });
});

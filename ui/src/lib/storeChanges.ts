// The back end's "host_store_changed" event: after every successful write to the host
// store, whichever window made it, every window's page hears what changed and reloads
// what it shows of it.
import { useEffect, useRef } from "react";
import { listen } from "./bridge";

export const STORE_CHANGED = "host_store_changed";

export type StorePart = "hosts" | "groups" | "tunnels" | "ai_config";

const PARTS: readonly string[] = ["hosts", "groups", "tunnels", "ai_config"];

/** Whether a change touches one of `parts`; an import ("all") or an unknown payload touches every part. */
export function touches(payload: unknown, parts: readonly StorePart[]): boolean {
  const what = (payload as { what?: unknown } | null)?.what;
  if (typeof what !== "string" || !PARTS.includes(what)) return true;
  return parts.includes(what as StorePart);
}

/** Runs `onChange` after every store change that touches one of `parts`, while mounted. */
export function useStoreChanges(parts: readonly StorePart[], onChange: () => void): void {
  const latest = useRef(onChange);
  latest.current = onChange;
  const key = parts.join(",");
  useEffect(() => {
    const wanted = key.split(",") as StorePart[];
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    listen(STORE_CHANGED, ({ payload }) => {
      if (touches(payload, wanted)) latest.current();
    }).then(
      (fn) => {
        if (gone) void fn();
        else unlisten = fn;
      },
      (error) => console.error("Failed to follow the host store:", error),
    );
    return () => {
      gone = true;
      if (unlisten) void unlisten();
    };
  }, [key]);
}

// A flag that switches itself off a fixed time after it was last switched on (the
// "Saved" and "Copied" indicators). Switching it on again restarts the time.
import { useCallback, useEffect, useRef, useState } from "react";

export function useTimedFlag(durationMs: number): [on: boolean, flash: () => void, clear: () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<number | undefined>(undefined);

  const clear = useCallback(() => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
    setOn(false);
  }, []);

  const flash = useCallback(() => {
    window.clearTimeout(timer.current);
    setOn(true);
    timer.current = window.setTimeout(() => {
      timer.current = undefined;
      setOn(false);
    }, durationMs);
  }, [durationMs]);

  useEffect(() => () => window.clearTimeout(timer.current), []);
  return [on, flash, clear];
}

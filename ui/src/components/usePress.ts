// Press-activated controls: they act on mouse-down (cancelling its default action, so
// the press neither moves the focus nor starts a selection) and ignore the click that
// follows; a click with no mouse-down before it (keyboard activation) acts as well.
import { useCallback, useRef, type MouseEvent } from "react";

export interface PressOptions {
  /** Only the primary button presses; by default every button does. */
  primaryOnly?: boolean;
  /** Keyboard activation (a click without a mouse-down) does nothing. */
  mouseOnly?: boolean;
  /** Keeps the mouse-down and the click from reaching the control's ancestors. */
  stopPropagation?: boolean;
}

export interface PressHandlers {
  onMouseDown(event: MouseEvent): void;
  onClick(event: MouseEvent): void;
}

/** One shared flag for every control made by the returned function. */
export function usePress(): (action: () => void, options?: PressOptions) => PressHandlers {
  const pressed = useRef(false);
  return useCallback((action: () => void, options: PressOptions = {}) => ({
    onMouseDown(event: MouseEvent) {
      if (options.primaryOnly && event.button !== 0) return;
      if (options.stopPropagation) event.stopPropagation();
      event.preventDefault();
      pressed.current = true;
      action();
    },
    onClick(event: MouseEvent) {
      if (options.stopPropagation) event.stopPropagation();
      if (pressed.current) {
        pressed.current = false;
        return;
      }
      if (!options.mouseOnly) action();
    },
  }), []);
}

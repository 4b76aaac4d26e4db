// The keyboard focus of a modal dialog. While it is shown the dialog holds the focus:
// it takes it on opening (its first [data-autofocus] or autofocus element, else its
// panel), keeps Tab and Shift+Tab inside, takes it back when something outside grabs
// it, and keeps keys from reaching the window-level shortcuts and the terminal behind
// it. A dialog that may be dismissed closes on Escape (`onEscape`). When it closes it
// gives the focus back (to `returnFocus`, else to the element that had it before).
// Dialogs of hidden tabs stay mounted: only the topmost dialog that is actually shown
// acts.
import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";

const openDialogs: HTMLElement[] = [];

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function isShown(element: HTMLElement): boolean {
  return element.isConnected && element.getClientRects().length > 0;
}

function topShownDialog(): HTMLElement | undefined {
  for (let i = openDialogs.length - 1; i >= 0; i--) {
    if (isShown(openDialogs[i])) return openDialogs[i];
  }
  return undefined;
}

function focusables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(isShown);
}

function takeFocus(panel: HTMLElement): void {
  if (topShownDialog() !== panel || panel.contains(document.activeElement)) return;
  const first = panel.querySelector<HTMLElement>("[data-autofocus], [autofocus]");
  (first && isShown(first) ? first : panel).focus({ preventScroll: true });
}

export interface ModalFocus {
  ref: RefObject<HTMLDivElement | null>;
  tabIndex: -1;
  onKeyDown(event: KeyboardEvent): void;
}

/**
 * Props for the dialog's panel element (the one with role="dialog"). `open` is for
 * components that stay mounted while closed; `onEscape` closes a dismissable dialog.
 */
export function useModalFocus(returnFocus?: () => void, open = true, onEscape?: () => void): ModalFocus {
  const ref = useRef<HTMLDivElement>(null);
  const returnRef = useRef(returnFocus);
  returnRef.current = returnFocus;

  useEffect(() => {
    const panel = ref.current;
    if (!open || !panel) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(panel);
    takeFocus(panel);
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Node && panel.contains(event.target)) return;
      takeFocus(panel);
    };
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("focusin", onFocusIn);
      openDialogs.splice(openDialogs.indexOf(panel), 1);
      // Only a focus left with the closed dialog goes back; one an action moved on stays.
      const active = document.activeElement;
      if (active && active !== document.body && !panel.contains(active)) return;
      const next = topShownDialog();
      if (next) takeFocus(next);
      else if (returnRef.current) returnRef.current();
      else if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    // Keys pressed in a dialog are the dialog's: no window shortcut sees them.
    event.stopPropagation();
    if (event.key === "Escape" && onEscape) {
      event.preventDefault();
      onEscape();
      return;
    }
    const panel = ref.current;
    if (event.key !== "Tab" || !panel) return;
    const items = focusables(panel);
    const active = document.activeElement;
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && (active === first || active === panel)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return { ref, tabIndex: -1, onKeyDown };
}

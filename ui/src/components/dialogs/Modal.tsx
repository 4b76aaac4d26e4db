// The page's modal frame: a blurred black overlay over the whole window holding one
// panel. It closes only through the buttons its content provides. The panel is never
// taller than the window: its header and footer stay in view and the body scrolls.
import type { ReactNode } from "react";
import clsx from "clsx";
import { X } from "lucide-react";
import { useModalFocus } from "./useModalFocus";

export function Modal({ width, label, children }: { width: number; label: string; children: ReactNode }) {
  const focus = useModalFocus();
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-[4px]">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="mx-4 flex max-h-[calc(100%-2rem)] w-full flex-col overflow-hidden rounded-xl border border-mk-surface0 bg-mk-base shadow-2xl outline-none"
        style={{ maxWidth: width }}
        {...focus}
      >
        {children}
      </div>
    </div>
  );
}

/** The part of a modal between its header and its footer; it scrolls when the window is short. */
export function ModalBody({ className, children }: { className?: string; children: ReactNode }) {
  return <div className={clsx("min-h-0 flex-1 overflow-y-auto", className)}>{children}</div>;
}

export function ModalHeader({ title, onClose }: { title: string; onClose(): void }) {
  return (
    <div className="flex shrink-0 items-center justify-between border-b border-mk-surface0 bg-mk-mantle px-5 py-3">
      <h2 className="text-base font-semibold text-white">{title}</h2>
      <button
        type="button"
        aria-label="Close"
        className="rounded-md p-1 text-mk-subtext hover:bg-mk-surface0 hover:text-white"
        onClick={onClose}
      >
        <X size={18} />
      </button>
    </div>
  );
}

/** The quiet button at the left of a modal's footer (Cancel). */
export function CancelButton({ label, onClick }: { label: string; onClick(): void }) {
  return (
    <button
      type="button"
      className="rounded-lg px-4 py-2 text-sm text-mk-subtext hover:bg-mk-surface0 hover:text-white"
      onClick={onClick}
    >
      {label}
    </button>
  );
}

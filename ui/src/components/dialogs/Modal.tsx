// The page's modal frame: a blurred black overlay over the whole window holding one
// panel. It closes only through the buttons its content provides.
import type { ReactNode } from "react";
import { X } from "lucide-react";

export function Modal({ width, label, children }: { width: number; label: string; children: ReactNode }) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-[4px]">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="mx-4 w-full overflow-hidden rounded-xl border border-mk-surface0 bg-mk-base shadow-2xl"
        style={{ maxWidth: width }}
      >
        {children}
      </div>
    </div>
  );
}

export function ModalHeader({ title, onClose }: { title: string; onClose(): void }) {
  return (
    <div className="flex items-center justify-between border-b border-mk-surface0 bg-mk-mantle px-5 py-3">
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

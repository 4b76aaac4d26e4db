// The card frame and the scrolling column of the status and resources panes.
import type { ReactNode } from "react";
import clsx from "clsx";

export function PaneColumn({ children, ...data }: { children: ReactNode; [data: `data-${string}`]: string }) {
  return (
    <div className="h-full space-y-4 overflow-y-auto p-4" {...data}>
      {children}
    </div>
  );
}

export function Card({ children, ...data }: { children: ReactNode; [data: `data-${string}`]: string }) {
  return (
    <div
      className="rounded-lg border border-mk-surface0/50 bg-mk-mantle p-3.5 transition-colors hover:border-mk-surface1/50"
      {...data}
    >
      {children}
    </div>
  );
}

/** The red box of a failure text. */
export function ErrorBox({ text, className, ...data }: { text: string; className?: string; [data: `data-${string}`]: string | boolean }) {
  return (
    <div
      role="alert"
      className={clsx("flex items-start gap-2 rounded-md border border-mk-red/30 bg-mk-red/10 px-2 py-1.5 text-xs text-mk-red", className)}
      {...data}
    >
      <span className="mt-1 h-1.5 w-1.5 shrink-0 rounded-full bg-mk-red" />
      <span className="min-w-0 whitespace-pre-wrap break-words">{text}</span>
    </div>
  );
}

/** A label on the left and its value on the right. */
export function Row({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-2">
      <span className="flex items-center gap-2 text-xs text-mk-subtext">{label}</span>
      {children}
    </div>
  );
}

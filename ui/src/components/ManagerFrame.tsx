// The frame of the snippets and skills managers: a top bar (search and actions), then
// the list and the editor as two equal panels side by side.
import type { ReactNode } from "react";
import clsx from "clsx";
import { usePress } from "./usePress";

export interface ManagerFrameProps {
  topBar: ReactNode;
  listTitle: string;
  list: ReactNode;
  editorTitle: string;
  /** The editor's body; `null` shows `emptyEditor` in the middle of the panel. */
  editor: ReactNode | null;
  emptyEditor: string;
  [data: `data-${string}`]: string | boolean | undefined;
}

function Panel({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex min-h-0 flex-col rounded-xl border border-mk-surface0 bg-mk-mantle">
      <h2 className="border-b border-mk-surface0 px-4 py-3 text-sm font-semibold text-white">{title}</h2>
      {children}
    </section>
  );
}

export function ManagerFrame({ topBar, listTitle, list, editorTitle, editor, emptyEditor, ...data }: ManagerFrameProps) {
  return (
    <div className="flex h-full flex-col bg-mk-base p-6" {...data}>
      <div className="flex items-center gap-2">{topBar}</div>
      <div className="mt-4 grid min-h-0 flex-1 grid-cols-2 gap-4">
        <Panel title={listTitle}>
          <div className="min-h-0 flex-1 space-y-2 overflow-y-auto p-3">{list}</div>
        </Panel>
        <Panel title={editorTitle}>
          {editor === null ? (
            <div className="flex flex-1 items-center justify-center text-sm text-mk-subtext">{emptyEditor}</div>
          ) : (
            <div className="min-h-0 flex-1 space-y-3 overflow-y-auto p-4">{editor}</div>
          )}
        </Panel>
      </div>
    </div>
  );
}

/** Shared looks of the managers' controls. */
export const managerField =
  "rounded-lg border border-mk-surface0 bg-mk-base px-3 py-2 text-sm text-white placeholder:text-mk-overlay focus:border-mk-blue focus:outline-none";
export const managerChip = "rounded bg-mk-surface0 px-1.5 text-[10px] text-mk-subtext";

export interface ManagerRowProps {
  selected: boolean;
  onOpen(): void;
  children: ReactNode;
  className?: string;
  [data: `data-${string}`]: string | boolean | undefined;
}

/** A list entry that opens on a press, or on Enter or Space while it has the focus. */
export function ManagerRow({ selected, onOpen, children, className, ...data }: ManagerRowProps) {
  const press = usePress();
  return (
    <div
      role="button"
      tabIndex={0}
      className={clsx(
        "cursor-pointer rounded-lg border p-3 hover:border-mk-surface1",
        selected ? "border-mk-blue" : "border-mk-surface0",
        className,
      )}
      {...press(onOpen)}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onOpen();
      }}
      {...data}
    >
      {children}
    </div>
  );
}

export function Chips({ tags }: { tags: readonly string[] }) {
  if (tags.length === 0) return null;
  return (
    <div className="mt-2 flex flex-wrap gap-1">
      {tags.map((tag, index) => (
        <span key={index} className={managerChip}>
          {tag}
        </span>
      ))}
    </div>
  );
}

import { memo, type KeyboardEvent, type MouseEvent } from "react";
import clsx from "clsx";
import { Settings } from "lucide-react";
import { usePress } from "../components/usePress";
import type { Host } from "./host";
import { HostAvatar } from "./HostAvatar";

export interface HostItemProps {
  host: Host;
  localOsId: string | null;
  selected: boolean;
  onSelect(id: string): void;
  onConnect(host: Host): void;
  onContextMenu(event: MouseEvent, id: string): void;
  onEdit(host: Host): void;
}

/** One host card: selected by a press, connected by a double click. */
export const HostItem = memo(function HostItem(props: HostItemProps) {
  const { host, localOsId, selected, onSelect, onConnect, onContextMenu, onEdit } = props;
  const press = usePress();
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onSelect(host.id);
    }
  };

  return (
    <div
      role="button"
      tabIndex={0}
      data-host-id={host.id}
      aria-pressed={selected}
      className={clsx(
        "group relative flex cursor-pointer items-center gap-3 rounded-xl border bg-mk-mantle p-3 outline-none",
        selected ? "border-mk-green" : "border-transparent hover:bg-mk-surface0",
      )}
      {...press(() => onSelect(host.id))}
      onKeyDown={onKeyDown}
      onDoubleClick={() => onConnect(host)}
      onContextMenu={(event) => onContextMenu(event, host.id)}
    >
      <HostAvatar host={host} localOsId={localOsId} />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-bold text-white">{host.label || host.address}</div>
        <div className="truncate text-xs text-mk-subtext">
          {host.username}@{host.address}
        </div>
      </div>
      <button
        type="button"
        tabIndex={-1}
        aria-label="Edit"
        className="absolute right-2 top-2 rounded p-1 text-mk-subtext opacity-0 transition-opacity duration-200 hover:text-white group-hover:opacity-100"
        onMouseDown={(event) => {
          event.preventDefault();
          event.stopPropagation();
          onEdit(host);
        }}
        onClick={(event) => event.stopPropagation()}
        onDoubleClick={(event) => event.stopPropagation()}
      >
        <Settings size={14} />
      </button>
    </div>
  );
});

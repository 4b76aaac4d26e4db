import { useEffect, useLayoutEffect, useRef, useState, type ComponentType } from "react";
import { Copy, Link, Monitor, SquarePen, Trash2 } from "lucide-react";
import clsx from "clsx";
import { usePress } from "../components/usePress";
import { useLanguage } from "../i18n/useLanguage";
import { fitMenuPosition } from "./hostListModel";

export type MenuAction = "connect" | "edit" | "duplicate" | "copyLink" | "remove";

interface Props {
  x: number;
  y: number;
  onAction(action: MenuAction): void;
  onDismiss(): void;
}

const ITEMS: [MenuAction, ComponentType<{ size?: number }>][] = [
  ["connect", Monitor],
  ["edit", SquarePen],
  ["duplicate", Copy],
  ["copyLink", Link],
];

/** The floating actions menu of one host card. */
export function HostContextMenu({ x, y, onAction, onDismiss }: Props) {
  const { t } = useLanguage();
  const press = usePress();
  const panel = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ x, y });

  // Measured once drawn, then kept 8 px inside every window edge.
  useLayoutEffect(() => {
    const rect = panel.current?.getBoundingClientRect();
    if (!rect) return;
    setPosition(fitMenuPosition(x, y, rect.width, rect.height, window.innerWidth, window.innerHeight));
  }, [x, y]);

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (!panel.current?.contains(event.target as Node)) onDismiss();
    };
    document.addEventListener("mousedown", onMouseDown, true);
    return () => document.removeEventListener("mousedown", onMouseDown, true);
  }, [onDismiss]);

  const item = (action: MenuAction, Icon: ComponentType<{ size?: number }>, danger = false) => (
    <button
      key={action}
      type="button"
      role="menuitem"
      className={clsx(
        "flex w-full items-center gap-3 rounded-md px-3 py-2 text-left text-sm hover:bg-mk-surface0",
        danger ? "text-mk-red" : "text-mk-text",
      )}
      {...press(() => onAction(action))}
    >
      <Icon size={16} />
      {t.contextMenu[action]}
    </button>
  );

  return (
    <div
      ref={panel}
      role="menu"
      className="fixed z-50 min-w-[200px] rounded-lg border border-mk-surface0 bg-mk-base p-1 shadow-xl"
      style={{ left: position.x, top: position.y }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div className="border-b border-mk-surface0 px-3 pb-2 pt-1 text-xs font-bold uppercase text-mk-overlay">
        {t.contextMenu.actions}
      </div>
      <div className="py-1">{ITEMS.map(([action, Icon]) => item(action, Icon))}</div>
      <div className="border-t border-mk-surface0 pt-1">{item("remove", Trash2, true)}</div>
    </div>
  );
}

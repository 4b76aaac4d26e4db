// The quick-connect palette: a search over the saved hosts; a press on an entry opens a
// terminal tab on it. Its texts are fixed Chinese texts in both languages.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { Search, X } from "lucide-react";
import type { Host } from "../hosts/host";
import { hostTitle } from "../hosts/host";
import { OsAvatar } from "../hosts/HostAvatar";
import { usePress } from "../components/usePress";
import { filterPaletteHosts, paletteSecondLine } from "./paletteRules";
import { useModalFocus } from "../components/dialogs/useModalFocus";

export const PALETTE_TEXTS = {
  title: "搜索主机并连接",
  placeholder: "按名称、地址、用户名、分组搜索…",
  noHosts: "暂无主机，请先添加",
  noMatch: "无匹配主机",
  addHost: "添加主机",
} as const;

/** The search field takes the focus this long after the palette opens. */
export const PALETTE_FOCUS_DELAY_MS = 50;

export interface QuickConnectPaletteProps {
  isOpen: boolean;
  onClose(): void;
  hosts: readonly Host[];
  onConnect(host: Host): void;
  onAddHost(): void;
}

/** Acts on mouse-down only (any button); the click that follows, or a keyboard one, does nothing. */
function onMouseDownOnly(action: () => void) {
  return {
    onMouseDown(event: MouseEvent) {
      event.preventDefault();
      event.stopPropagation();
      action();
    },
    onClick(event: MouseEvent) {
      event.preventDefault();
    },
  };
}

export function QuickConnectPalette(props: QuickConnectPaletteProps) {
  // Mounted afresh at each opening, so the query starts empty.
  return props.isOpen ? <PalettePanel {...props} /> : null;
}

function PalettePanel({ onClose, hosts, onConnect, onAddHost }: QuickConnectPaletteProps) {
  const [query, setQuery] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const press = usePress();
  const focus = useModalFocus();

  // The field takes the keyboard shortly after the opening.
  useEffect(() => {
    const timer = window.setTimeout(() => field.current?.focus(), PALETTE_FOCUS_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  // Escape closes it wherever the focus is.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onClose]);

  const matches = useMemo(() => filterPaletteHosts(hosts, query), [hosts, query]);

  return (
    <div className="fixed inset-0 z-[110] flex items-center justify-center bg-black/60 backdrop-blur-[4px]">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={PALETTE_TEXTS.title}
        data-quick-connect
        className="mx-4 flex max-h-[70%] w-full max-w-[512px] flex-col overflow-hidden rounded-xl border border-mk-surface0 bg-mk-base shadow-2xl outline-none"
        ref={focus.ref}
        tabIndex={focus.tabIndex}
        // Keys stay in the palette (see useModalFocus); Escape closes it from here.
        onKeyDown={(event) => {
          if (event.key === "Escape") onClose();
          focus.onKeyDown(event);
        }}
      >
        <div className="flex items-center justify-between px-4 pb-2 pt-3">
          <h2 className="text-sm font-bold text-mk-subtext">{PALETTE_TEXTS.title}</h2>
          <button
            type="button"
            aria-label="Close"
            className="rounded-md p-1 text-mk-subtext hover:bg-mk-surface0 hover:text-white"
            {...press(onClose)}
          >
            <X size={18} />
          </button>
        </div>
        <div className="px-4 pb-3">
          <div className="relative">
            <Search size={16} className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-mk-surface2" />
            <input
              ref={field}
              type="text"
              value={query}
              placeholder={PALETTE_TEXTS.placeholder}
              spellCheck={false}
              autoComplete="off"
              className="w-full rounded-lg border border-mk-surface0 bg-mk-mantle py-2 pl-9 pr-3 text-sm text-white outline-none placeholder:text-mk-surface2 focus:border-mk-blue"
              onChange={(event) => setQuery(event.target.value)}
            />
          </div>
        </div>
        <div className="min-h-0 flex-1 space-y-1 overflow-y-auto px-4 pb-4">
          {matches.map((host) => (
            <button
              key={host.id}
              type="button"
              data-palette-host={host.id}
              className="flex w-full items-center gap-3 rounded-lg border border-transparent bg-mk-mantle px-3 py-2 text-left hover:border-mk-surface1 hover:bg-mk-surface0"
              {...onMouseDownOnly(() => {
                onConnect(host);
                onClose();
              })}
            >
              <OsAvatar os={host.icon} />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm text-white">{hostTitle(host)}</span>
                <span className="block truncate text-xs text-mk-subtext">{paletteSecondLine(host)}</span>
              </span>
            </button>
          ))}
          {matches.length === 0 && (
            <div className="py-8 text-center text-sm text-mk-subtext">
              <p>{hosts.length === 0 ? PALETTE_TEXTS.noHosts : PALETTE_TEXTS.noMatch}</p>
              {hosts.length === 0 && (
                <button
                  type="button"
                  className="mt-2 text-mk-blue hover:underline"
                  {...onMouseDownOnly(() => {
                    onClose();
                    onAddHost();
                  })}
                >
                  {PALETTE_TEXTS.addHost}
                </button>
              )}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

// The host editor's group field: a text field with a floating list of known groups.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { createPortal } from "react-dom";
import { Check, ChevronDown } from "lucide-react";
import clsx from "clsx";
import { DEFAULT_GROUP, offeredGroups } from "./hostForm";

const LIST_MAX_HEIGHT = 160;

interface Props {
  id: string;
  value: string;
  existingGroups: readonly string[];
  inputClassName: string;
  onChange(value: string): void;
  /** Changes whenever the editor (re)opens, which empties the filter and closes the list. */
  resetKey: number;
}

export function GroupField({ id, value, existingGroups, inputClassName, onChange, resetKey }: Props) {
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [position, setPosition] = useState<CSSProperties>({});
  const wrapper = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setOpen(false);
    setFilter("");
  }, [resetKey]);

  const names = offeredGroups(existingGroups, filter);
  const current = value || DEFAULT_GROUP;
  const showList = open && names.length > 0;

  // Below the field with a 4 px gap, or above it (bottom 12 px over the field) when
  // the room below is short and the room above is larger.
  const place = useCallback(() => {
    const rect = wrapper.current?.getBoundingClientRect();
    if (!rect) return;
    const below = window.innerHeight - rect.bottom;
    const above = rect.top;
    const base: CSSProperties = { left: rect.left, width: rect.width, maxHeight: LIST_MAX_HEIGHT };
    setPosition(
      below < LIST_MAX_HEIGHT && above > below
        ? { ...base, bottom: window.innerHeight - rect.top + 12 }
        : { ...base, top: rect.bottom + 4 },
    );
  }, []);

  useLayoutEffect(() => {
    if (!showList) return;
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [showList, place]);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (wrapper.current?.contains(target) || list.current?.contains(target)) return;
      if (target instanceof Element && target.closest(`label[for="${id}"]`)) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onMouseDown);
    return () => document.removeEventListener("mousedown", onMouseDown);
  }, [open, id]);

  const choose = (name: string) => {
    onChange(name);
    setFilter("");
    setOpen(false);
  };

  return (
    <div ref={wrapper} className="relative">
      <input
        id={id}
        type="text"
        autoComplete="off"
        value={value}
        className={clsx(inputClassName, "pr-9")}
        onChange={(event) => {
          onChange(event.target.value);
          setFilter(event.target.value);
          setOpen(true);
        }}
        onFocus={() => {
          setFilter("");
          setOpen(true);
        }}
      />
      <button
        type="button"
        tabIndex={-1}
        aria-label="Groups"
        className="absolute inset-y-0 right-0 flex w-9 items-center justify-center text-mk-subtext hover:text-white"
        onClick={() => {
          if (open) setOpen(false);
          else {
            setFilter("");
            setOpen(true);
          }
        }}
      >
        <ChevronDown size={16} className={clsx("transition-transform", open && "rotate-180")} />
      </button>
      {showList &&
        createPortal(
          <div
            ref={list}
            role="listbox"
            className="fixed z-[60] overflow-y-auto rounded-lg border border-mk-surface0 bg-mk-mantle py-1 shadow-xl"
            style={position}
          >
            {names.map((name) => (
              <div
                key={name}
                role="option"
                aria-selected={name === current}
                className="flex cursor-pointer items-center justify-between px-3 py-1.5 text-sm text-mk-text hover:bg-mk-surface0"
                onMouseDown={(event) => event.preventDefault()}
                onMouseUp={() => choose(name)}
              >
                <span className="truncate">{name}</span>
                {name === current && <Check size={14} className="shrink-0 text-mk-green" />}
              </div>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}

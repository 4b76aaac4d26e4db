// The search box of a pane: a text field, previous and next, the match counter and
// a close button, floating over the terminal's top right corner.

import { useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { ArrowDown, ArrowUp, CircleX } from "lucide-react";

export interface SearchCounter {
  current: number;
  total: number;
}

export interface SearchBarProps {
  text: string;
  counter: SearchCounter;
  placeholder: string;
  /** Bumped by the pane each time the bar is asked to take the focus. */
  focusRequest: number;
  onTextChange(text: string): void;
  onNext(): void;
  onPrevious(): void;
  /** Closes the bar; the focus goes back to the terminal. */
  onClose(): void;
}

const CLIPBOARD_KEYS = new Set(["a", "c", "v", "x"]);

export function SearchBar(props: SearchBarProps) {
  const { text, counter, placeholder, focusRequest, onTextChange, onNext, onPrevious, onClose } = props;
  const input = useRef<HTMLInputElement>(null);

  // The input takes the focus on the tick after the bar opens (or is asked again).
  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [focusRequest]);

  // Meta/Ctrl+A selects the input's text, before any page-level key handler sees it.
  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.target !== input.current) return;
      if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === "a") {
        event.preventDefault();
        event.stopPropagation();
        input.current?.select();
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if ((event.metaKey || event.ctrlKey) && CLIPBOARD_KEYS.has(event.key.toLowerCase())) {
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      return;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      event.stopPropagation();
      if (event.shiftKey) onPrevious();
      else onNext();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  const press = (action: () => void) => (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    action();
  };

  const stepDisabled = text === "" || counter.total === 0;
  const buttonClass =
    "flex h-6 w-6 items-center justify-center rounded text-mk-subtext hover:bg-mk-surface0 hover:text-white disabled:opacity-40 disabled:hover:bg-transparent disabled:hover:text-mk-subtext";

  return (
    <div
      className="absolute right-3 top-3 z-30 flex items-center gap-1 rounded-md border border-mk-surface0 bg-mk-mantle p-1 shadow-lg"
      data-search-bar
    >
      <input
        ref={input}
        type="text"
        value={text}
        placeholder={placeholder}
        spellCheck={false}
        className="w-56 rounded bg-mk-surface0 px-2 py-1 text-xs text-white outline-none placeholder:text-mk-overlay"
        onChange={(event) => onTextChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <button type="button" aria-label="previous" className={buttonClass} disabled={stepDisabled} onMouseDown={press(onPrevious)}>
        <ArrowUp size={14} />
      </button>
      <button type="button" aria-label="next" className={buttonClass} disabled={stepDisabled} onMouseDown={press(onNext)}>
        <ArrowDown size={14} />
      </button>
      <span className="min-w-[3rem] px-1 text-center text-xs tabular-nums text-mk-subtext" data-search-counter>
        {counter.total > 0 ? `${counter.current}/${counter.total}` : ""}
      </span>
      <button
        type="button"
        title="Close"
        aria-label="Close"
        className={buttonClass}
        onMouseDown={press(onClose)}
      >
        <CircleX size={14} />
      </button>
    </div>
  );
}

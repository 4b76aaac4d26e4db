// A search box: a magnifier and a text field in one bordered row.
import clsx from "clsx";
import { Search } from "lucide-react";

export interface SearchFieldProps {
  value: string;
  placeholder: string;
  onChange(text: string): void;
  /** "small" in the right sidebar, "large" in the managers. */
  size?: "small" | "large";
  [data: `data-${string}`]: string | boolean | undefined;
}

export function SearchField({ value, placeholder, onChange, size = "small", ...data }: SearchFieldProps) {
  const large = size === "large";
  return (
    <label
      className={clsx(
        "flex items-center gap-2 border border-mk-surface0 bg-mk-mantle focus-within:border-mk-blue",
        large ? "flex-1 rounded-lg px-3 py-2" : "rounded-md px-2 py-1.5",
      )}
    >
      <Search size={large ? 16 : 14} className="shrink-0 text-mk-overlay" />
      <input
        value={value}
        placeholder={placeholder}
        className={clsx(
          "min-w-0 flex-1 bg-transparent text-white placeholder:text-mk-overlay focus:outline-none",
          large ? "text-sm" : "text-xs",
        )}
        onChange={(event) => onChange(event.target.value)}
        {...data}
      />
    </label>
  );
}

// The sidebar's snippets: search, then Insert (the code as typed) or Run (the code and
// Enter) into this pane's terminal.
import { SearchField } from "../components/SearchField";
import { useLanguage } from "../i18n/useLanguage";
import { searchSnippets, type Snippet } from "../snippets/snippets";

export interface SnippetsPaneProps {
  snippets: readonly Snippet[];
  search: string;
  onSearchChange(text: string): void;
  onInsert(snippet: Snippet): void;
  onRun(snippet: Snippet): void;
}

export function SnippetsPane({ snippets, search, onSearchChange, onInsert, onRun }: SnippetsPaneProps) {
  const { t } = useLanguage();
  const shown = searchSnippets(snippets, search);
  return (
    <div className="flex h-full flex-col" data-snippets-pane>
      <div className="p-3 pb-2">
        <SearchField value={search} placeholder={t.snippets.searchPlaceholder} onChange={onSearchChange} data-snippet-search />
      </div>
      <div className="min-h-0 flex-1 space-y-2 overflow-y-auto px-3 pb-3">
        {shown.length === 0 ? (
          <div className="py-10 text-center text-xs text-mk-subtext">{t.snippets.empty}</div>
        ) : (
          shown.map((snippet) => (
            <div
              key={snippet.id}
              data-snippet-card={snippet.id}
              className="rounded-lg border border-mk-surface0/50 bg-mk-mantle p-2.5 hover:border-mk-surface1/50"
            >
              <div className="truncate text-xs font-semibold text-white">{snippet.name}</div>
              <pre className="mt-1 line-clamp-2 whitespace-pre-wrap break-all font-mono text-[10px] text-mk-subtext">
                {snippet.code}
              </pre>
              <div className="mt-2 flex gap-2">
                {(
                  [
                    ["data-snippet-insert", t.snippets.insert, "bg-mk-surface0 text-white hover:bg-mk-surface1", onInsert],
                    ["data-snippet-run", t.snippets.run, "bg-mk-green font-medium text-mk-base hover:opacity-90", onRun],
                  ] as const
                ).map(([data, label, looks, action]) => (
                  <button
                    key={data}
                    type="button"
                    {...{ [data]: snippet.id }}
                    className={`flex-1 truncate rounded-md py-1 text-[11px] ${looks}`}
                    onClick={() => action(snippet)}
                  >
                    {label}
                  </button>
                ))}
              </div>
            </div>
          ))
        )}
      </div>
    </div>
  );
}

// The snippets manager (left sidebar's Snippets): search, the list, and the editor of
// one working copy.
import { useState } from "react";
import { Plus, Save, Trash2 } from "lucide-react";
import { usePress } from "../components/usePress";
import { SearchField } from "../components/SearchField";
import { Chips, ManagerFrame, ManagerRow, managerField } from "../components/ManagerFrame";
import { useLanguage } from "../i18n/useLanguage";
import { searchSnippets, type Snippet } from "./snippets";

export interface SnippetsManagerProps {
  snippets: readonly Snippet[];
  onSaveSnippet(snippet: Snippet): void;
  onDeleteSnippet(id: string): void;
}

export function SnippetsManager({ snippets, onSaveSnippet, onDeleteSnippet }: SnippetsManagerProps) {
  const { t } = useLanguage();
  const press = usePress();
  const [search, setSearch] = useState("");
  const [draft, setDraft] = useState<Snippet | null>(null);
  const rows = searchSnippets(snippets, search);

  const save = () => {
    if (!draft || draft.name.trim() === "" || draft.code.trim() === "") return;
    onSaveSnippet(draft);
    setDraft(null);
  };

  return (
    <ManagerFrame
      data-snippets-manager
      topBar={
        <>
          <SearchField
            size="large"
            value={search}
            placeholder={t.snippets.searchPlaceholder}
            onChange={setSearch}
            data-snippets-search
          />
          <button
            type="button"
            data-snippets-new
            className="flex items-center gap-1.5 rounded-lg bg-mk-blue px-3 py-2 text-sm font-medium text-mk-base hover:opacity-90"
            {...press(() => setDraft({ id: "", name: "", code: "", tags: [] }))}
          >
            <Plus size={16} />
            {t.snippets.addSnippet}
          </button>
        </>
      }
      listTitle={t.snippets.list}
      list={
        <>
          {rows.length === 0 && <div className="py-8 text-center text-sm text-mk-subtext">{t.snippets.empty}</div>}
          {rows.map((snippet) => (
            <ManagerRow
              key={snippet.id}
              selected={!!snippet.id && draft?.id === snippet.id}
              onOpen={() => setDraft({ ...snippet })}
              data-snippet-row={snippet.id}
            >
              <div className="truncate text-sm font-medium text-white">{snippet.name}</div>
              <pre className="mt-1 line-clamp-2 whitespace-pre-wrap break-all font-mono text-xs text-mk-subtext">
                {snippet.code}
              </pre>
              <Chips tags={snippet.tags} />
            </ManagerRow>
          ))}
        </>
      }
      editorTitle={t.snippets.editor}
      emptyEditor={t.snippets.selectToEdit}
      editor={
        draft && (
          <>
            <div className="flex gap-2">
              <input
                value={draft.name}
                placeholder={t.snippets.name}
                data-snippet-name
                className={`min-w-0 flex-1 ${managerField}`}
                onChange={(event) => setDraft({ ...draft, name: event.target.value })}
              />
              <button
                type="button"
                data-snippet-save
                className="flex items-center gap-1.5 rounded-lg bg-mk-green px-3 py-2 text-sm font-medium text-mk-base"
                {...press(save)}
              >
                <Save size={14} />
                {t.snippets.save}
              </button>
            </div>
            <textarea
              value={draft.code}
              placeholder={t.snippets.code}
              data-snippet-code
              className={`min-h-[280px] w-full font-mono ${managerField}`}
              onChange={(event) => setDraft({ ...draft, code: event.target.value })}
            />
            <Chips tags={draft.tags} />
            {draft.id && (
              <button
                type="button"
                data-snippet-delete
                className="flex items-center gap-1.5 rounded-lg bg-mk-red px-3 py-2 text-sm font-medium text-mk-base"
                {...press(() => {
                  onDeleteSnippet(draft.id);
                  setDraft(null);
                })}
              >
                <Trash2 size={14} />
                {t.snippets.delete}
              </button>
            )}
          </>
        )
      }
    />
  );
}

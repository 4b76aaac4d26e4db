// The skills manager (left sidebar's Skills): search, export and import, the list with
// its hidden section, and the editor of one working copy.
import { useState } from "react";
import clsx from "clsx";
import type { ComponentType } from "react";
import { ChevronDown, ChevronRight, Copy, Download, Eye, EyeOff, Plus, Save, Terminal, Trash2, Upload } from "lucide-react";
import { usePress } from "../components/usePress";
import { SearchField } from "../components/SearchField";
import { Chips, ManagerFrame, ManagerRow, managerField } from "../components/ManagerFrame";
import { useLanguage } from "../i18n/useLanguage";
import { isBuiltinId, marker, parseTags, searchSkills, skillVariables, type Skill } from "./skills";
import { useHiddenSkills } from "./useHiddenSkills";

export interface SkillsManagerProps {
  skills: readonly Skill[];
  onSaveSkill(skill: Skill): void;
  onDeleteSkill(id: string): void;
  onExportSkills(): void;
  onImportSkills(): void;
}

const PROMPT_PLACEHOLDER = "支持 {{cwd}} {{selection}} {{host}} {{os}} {{userInput}} {{timestamp}} {{date}} {{time}}";

const newSkill = (): Skill => ({ id: "", name: "", description: "", prompt: "", resultAction: "show", tags: [] });

export function SkillsManager(props: SkillsManagerProps) {
  const { t } = useLanguage();
  const press = usePress();
  const { hiddenSkillIds, hideSkill, unhideSkill } = useHiddenSkills();
  const [search, setSearch] = useState("");
  const [draft, setDraft] = useState<Skill | null>(null);
  const [hiddenOpen, setHiddenOpen] = useState(false);

  const visible = props.skills.filter((skill) => !hiddenSkillIds.has(skill.id));
  const rows = searchSkills(visible, search, ["name", "description", "prompt"]);
  const hidden = props.skills.filter((skill) => hiddenSkillIds.has(skill.id));
  const edit = (change: Partial<Skill>) => setDraft((current) => (current ? { ...current, ...change } : current));

  const save = () => {
    if (!draft || draft.name.trim() === "" || draft.prompt.trim() === "") return;
    props.onSaveSkill(draft);
    setDraft(null);
  };

  const iconButton = (title: string, Icon: ComponentType<{ size?: number }>, onClick: () => void, data: string) => (
    <button
      type="button"
      title={title}
      aria-label={title}
      {...{ [data]: true }}
      className="rounded-lg border border-mk-surface0 p-2 text-mk-subtext hover:bg-mk-surface0 hover:text-white"
      onClick={onClick}
    >
      <Icon size={16} />
    </button>
  );

  return (
    <ManagerFrame
      data-skills-manager
      topBar={
        <>
          <SearchField
            size="large"
            value={search}
            placeholder={t.skill.searchPlaceholder}
            onChange={setSearch}
            data-skills-search
          />
          {iconButton(t.skill.exportSkills, Download, props.onExportSkills, "data-skills-export")}
          {iconButton(t.skill.importSkills, Upload, props.onImportSkills, "data-skills-import")}
          <button
            type="button"
            data-skills-new
            className="flex items-center gap-1.5 rounded-lg bg-mk-blue px-3 py-2 text-sm font-medium text-mk-base hover:opacity-90"
            {...press(() => setDraft(newSkill()))}
          >
            <Plus size={16} />
            {t.skill.addSkill}
          </button>
        </>
      }
      listTitle={t.skill.list}
      list={
        <>
          {rows.length === 0 && <div className="py-8 text-center text-sm text-mk-subtext">{t.skill.empty}</div>}
          {rows.map((skill) => (
            <ManagerRow
              key={skill.id}
              selected={!!skill.id && draft?.id === skill.id}
              onOpen={() => setDraft({ ...skill })}
              className="group relative"
              data-skill-row={skill.id}
            >
              <div className="flex items-center gap-2 pr-8">
                <span className="truncate text-sm font-medium text-white">{skill.name}</span>
                {isBuiltinId(skill.id) && (
                  <span className="shrink-0 rounded bg-mk-blue/15 px-1.5 text-[10px] text-mk-blue">{t.skill.builtin}</span>
                )}
              </div>
              {skill.description && (
                <div className="mt-1 line-clamp-2 break-words text-xs text-mk-subtext">{skill.description}</div>
              )}
              <Chips tags={skill.tags} />
              <button
                type="button"
                title={t.skill.hideFromSidebar}
                aria-label={t.skill.hideFromSidebar}
                data-skill-hide={skill.id}
                className="absolute right-2 top-2 hidden rounded p-1 text-mk-subtext hover:bg-mk-surface0 hover:text-white group-hover:block"
                onMouseDown={(event) => event.stopPropagation()}
                onClick={(event) => {
                  event.stopPropagation();
                  hideSkill(skill.id);
                }}
              >
                <EyeOff size={14} />
              </button>
            </ManagerRow>
          ))}
          {hidden.length > 0 && (
            <div className="pt-2" data-hidden-skills>
              <button
                type="button"
                data-hidden-skills-toggle
                className="flex items-center gap-1 text-xs text-mk-subtext hover:text-white"
                {...press(() => setHiddenOpen((open) => !open))}
              >
                {hiddenOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
                {t.skill.hiddenSkills} ({hidden.length})
              </button>
              {hiddenOpen && (
                <div className="mt-2 space-y-1">
                  {hidden.map((skill) => (
                    <div key={skill.id} className="flex items-center justify-between rounded-md px-2 py-1 hover:bg-mk-surface0">
                      <span className="truncate text-xs text-mk-subtext">{skill.name}</span>
                      <button
                        type="button"
                        title={t.skill.unhideToSidebar}
                        aria-label={t.skill.unhideToSidebar}
                        data-skill-unhide={skill.id}
                        className="rounded p-1 text-mk-subtext hover:text-white"
                        onClick={() => unhideSkill(skill.id)}
                      >
                        <Eye size={14} />
                      </button>
                    </div>
                  ))}
                </div>
              )}
            </div>
          )}
        </>
      }
      editorTitle={t.skill.editor}
      emptyEditor={t.skill.selectToEdit}
      editor={draft && <SkillEditor draft={draft} edit={edit} onSave={save} onReplace={setDraft} onDelete={(id) => {
        props.onDeleteSkill(id);
        setDraft(null);
      }} />}
    />
  );
}

interface SkillEditorProps {
  draft: Skill;
  edit(change: Partial<Skill>): void;
  onSave(): void;
  onReplace(draft: Skill): void;
  onDelete(id: string): void;
}

function SkillEditor({ draft, edit, onSave, onReplace, onDelete }: SkillEditorProps) {
  const { t } = useLanguage();
  const press = usePress();
  return (
    <div className="space-y-3" data-skill-editor={draft.id}>
      <div className="flex gap-2">
        <input
          value={draft.name}
          placeholder={t.skill.name}
          data-skill-name
          className={`min-w-0 flex-1 ${managerField}`}
          onChange={(event) => edit({ name: event.target.value })}
        />
        <button
          type="button"
          data-skill-save
          className="flex items-center gap-1.5 rounded-lg bg-mk-green px-3 py-2 text-sm font-medium text-mk-base"
          {...press(onSave)}
        >
          <Save size={14} />
          {t.skill.save}
        </button>
      </div>
      <input
        value={draft.description ?? ""}
        placeholder={t.skill.description}
        data-skill-description
        className={`w-full ${managerField}`}
        onChange={(event) => edit({ description: event.target.value })}
      />
      <div>
        <div className="mb-1 text-xs text-mk-subtext">{t.skill.prompt}</div>
        <textarea
          value={draft.prompt}
          placeholder={PROMPT_PLACEHOLDER}
          data-skill-prompt
          className={`min-h-[160px] w-full font-mono ${managerField}`}
          onChange={(event) => edit({ prompt: event.target.value })}
        />
        <div className="mt-1 flex flex-wrap items-center gap-1 text-[10px] text-mk-subtext">
          <span>{t.skill.variableHints}:</span>
          {skillVariables.map((variable) => (
            <button
              key={variable.name}
              type="button"
              title={t.skill[variable.hint as keyof typeof t.skill]}
              data-skill-variable={variable.name}
              className="rounded bg-mk-surface0 px-1.5 py-0.5 font-mono text-mk-text hover:bg-mk-surface1"
              onClick={() => edit({ prompt: draft.prompt + marker(variable.name) })}
            >
              {marker(variable.name)}
            </button>
          ))}
        </div>
      </div>
      <div>
        <div className="mb-1 text-xs text-mk-subtext">{t.skill.resultAction}</div>
        <div className="inline-flex rounded-lg bg-mk-base p-1">
          {(
            [
              ["show", t.skill.resultShow, Eye],
              ["insert", t.skill.resultInsert, Terminal],
            ] as const
          ).map(([action, label, Icon]) => (
            <button
              key={action}
              type="button"
              data-skill-result-action={action}
              aria-pressed={draft.resultAction === action}
              className={clsx(
                "flex items-center gap-1 rounded-md px-3 py-1 text-xs",
                draft.resultAction === action ? "bg-mk-green text-mk-base" : "text-mk-subtext hover:text-white",
              )}
              onClick={() => edit({ resultAction: action })}
            >
              <Icon size={12} />
              {label}
            </button>
          ))}
        </div>
      </div>
      <input
        value={draft.tags.join(", ")}
        placeholder={t.skill.tagsPlaceholder}
        data-skill-tags
        className={`w-full ${managerField}`}
        onChange={(event) => edit({ tags: parseTags(event.target.value) })}
      />
      {isBuiltinId(draft.id) ? (
        <button
          type="button"
          data-skill-copy-custom
          className="flex items-center gap-1.5 rounded-lg bg-mk-blue px-3 py-2 text-sm font-medium text-mk-base"
          {...press(() => onReplace({ ...draft, id: "", name: draft.name + t.skill.copySuffix }))}
        >
          <Copy size={14} />
          {t.skill.copyAsCustom}
        </button>
      ) : draft.id ? (
        <button
          type="button"
          data-skill-delete
          className="flex items-center gap-1.5 rounded-lg bg-mk-red px-3 py-2 text-sm font-medium text-mk-base"
          {...press(() => onDelete(draft.id))}
        >
          <Trash2 size={14} />
          {t.skill.delete}
        </button>
      ) : null}
    </div>
  );
}

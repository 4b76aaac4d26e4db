// The right side while a rule (or a new one) is selected: header, buttons, the type
// switch, the usage examples, the form and the diagram.
import clsx from "clsx";
import { Play, Square, Trash2 } from "lucide-react";
import type { KeyboardEvent } from "react";
import type { Host } from "../hosts/host";
import { usePress } from "../components/usePress";
import { useLanguage } from "../i18n/useLanguage";
import { NEW_RULE, RULE_TYPES, type ForwardRule, type RuleType } from "./forwardRules";
import { ForwardDiagram } from "./ForwardDiagram";
import { TYPE_STYLE, TypeLetter } from "./typeStyle";
import { UsageExamples } from "./UsageExamples";

export interface RulePanelProps {
  selected: string;
  form: ForwardRule;
  savedRule: ForwardRule | null;
  hosts: readonly Host[];
  running: boolean;
  error: string | null;
  savedNotice: boolean;
  onFormChange(form: ForwardRule): void;
  onSave(): void;
  onCancel(): void;
  onDelete(rule: ForwardRule): void;
  onStart(rule: ForwardRule): void;
  onStop(rule: ForwardRule): void;
  onChooseHost(): void;
}

const field =
  "w-full rounded-lg border border-mk-surface0 bg-mk-base px-3 py-2 text-sm text-white placeholder:text-mk-overlay focus:border-mk-blue focus:outline-none";

/** The type switch's label: the first word of the menu text (the whole text without a space). */
export const firstWord = (text: string) => text.split(" ")[0];

export function RulePanel(props: RulePanelProps) {
  const { selected, form, savedRule, hosts, running, error, savedNotice, onFormChange } = props;
  const { t } = useLanguage();
  const pf = t.portForwarding;
  const press = usePress();
  const isNew = selected === NEW_RULE;
  const title = isNew ? pf.newForwarding : form.label.trim() || savedRule?.label.trim() || pf.unnamedRule;
  const menuText: Record<RuleType, string> = {
    Local: pf.localForwarding,
    Remote: pf.remoteForwarding,
    Dynamic: pf.dynamicForwarding,
  };
  const set = (changes: Partial<ForwardRule>) => onFormChange({ ...form, ...changes });
  const host = hosts.find((h) => h.id === form.intermediateHostId);
  const openChooser = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    props.onChooseHost();
  };

  return (
    <div className="mx-auto max-w-4xl space-y-6 p-4 [@container(min-width:40rem)]:p-6" data-rule-panel={selected}>
      {/* In a narrow panel the buttons go below the title instead of squeezing it. */}
      <div className="flex flex-wrap items-start justify-between gap-x-4 gap-y-3" data-rule-header>
        <div className="min-w-0 grow basis-48">
          <h2 className="truncate text-lg font-semibold text-white" data-rule-title>
            {title}
          </h2>
          <p className="text-xs text-mk-subtext">{isNew ? pf.newRuleHint : pf.ruleConfigSubtitle}</p>
          {error && (
            <p className="mt-2 text-sm text-mk-red" data-rule-error>
              {error}
            </p>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {savedNotice && (
            <span className="text-sm text-mk-green" data-saved-notice>
              {pf.savedSuccess}
            </span>
          )}
          <button
            type="button"
            className="rounded-lg bg-mk-blue px-4 py-2 text-sm font-medium text-mk-base hover:opacity-90"
            {...press(props.onSave)}
            data-rule-save
          >
            {pf.saveRule}
          </button>
          {isNew ? (
            <button
              type="button"
              className="rounded-lg px-4 py-2 text-sm text-mk-subtext hover:bg-mk-surface0 hover:text-white"
              {...press(props.onCancel)}
              data-rule-cancel
            >
              {pf.cancel}
            </button>
          ) : (
            savedRule && (
              <>
                <button
                  type="button"
                  title={pf.delete}
                  className="rounded-lg p-2 text-mk-subtext hover:bg-mk-surface0 hover:text-mk-red"
                  {...press(() => props.onDelete(savedRule))}
                  data-panel-delete
                >
                  <Trash2 size={16} />
                </button>
                {running ? (
                  <button
                    type="button"
                    className="flex items-center gap-1.5 rounded-lg bg-mk-red px-4 py-2 text-sm font-medium text-mk-base hover:opacity-90"
                    {...press(() => props.onStop(savedRule))}
                    data-panel-stop
                  >
                    <Square size={14} />
                    {pf.stop}
                  </button>
                ) : (
                  <button
                    type="button"
                    className="flex items-center gap-1.5 rounded-lg bg-mk-green px-4 py-2 text-sm font-medium text-mk-base hover:opacity-90"
                    {...press(() => props.onStart(savedRule))}
                    data-panel-start
                  >
                    <Play size={14} />
                    {pf.start}
                  </button>
                )}
              </>
            )
          )}
        </div>
      </div>

      <div className="flex gap-2" data-type-switch>
        {RULE_TYPES.map((type) => (
          <button
            key={type}
            type="button"
            className={clsx(
              "min-w-0 flex-1 whitespace-nowrap rounded-lg border px-2 py-2 text-sm font-medium",
              form.type === type
                ? [TYPE_STYLE[type].fill, TYPE_STYLE[type].border, "text-mk-base"]
                : "border-mk-surface0 bg-mk-mantle text-mk-subtext hover:text-white",
            )}
            {...press(() => set({ type }))}
            data-type-button={type}
            data-active={form.type === type}
          >
            {firstWord(menuText[type])}
          </button>
        ))}
      </div>

      <section className="space-y-3">
        <div>
          <h3 className="text-sm font-semibold text-white">{pf.usageExamples}</h3>
          <p className="text-xs text-mk-subtext">{pf.exampleVsFormHint}</p>
        </div>
        <UsageExamples highlight={form.type} />
      </section>

      <section className="space-y-3" data-rule-form>
        <div>
          <h3 className="text-sm font-semibold text-white">{pf.formSectionTitle}</h3>
          <p className="text-xs text-mk-subtext">{pf.formSectionHint}</p>
        </div>
        <div className="flex items-center gap-3">
          <TypeLetter type={form.type} size={38} />
          <input
            value={form.label}
            placeholder={pf.label}
            className={field}
            onChange={(event) => set({ label: event.target.value })}
            data-field="label"
          />
        </div>
        <div className="grid grid-cols-2 gap-3">
          <input
            value={form.localPort}
            placeholder={`${pf.localPort} *`}
            className={field}
            onChange={(event) => set({ localPort: event.target.value })}
            data-field="localPort"
          />
          <input value={form.bindAddress} readOnly title={pf.bindAddressFixed} className={clsx(field, "text-mk-subtext")} data-field="bindAddress" />
        </div>
        <div
          role="button"
          tabIndex={0}
          className="flex cursor-pointer items-center gap-2 rounded-lg border border-mk-surface0 bg-mk-base px-3 py-2 text-sm hover:border-mk-surface1"
          {...press(props.onChooseHost)}
          onKeyDown={openChooser}
          data-host-field={form.intermediateHostId}
        >
          {form.intermediateHostId ? (
            <>
              {host?.group && <span className="rounded bg-mk-surface0 px-1.5 text-[10px] text-mk-subtext">{host.group}</span>}
              <span className="min-w-0 flex-1 truncate text-white">{host ? host.label || host.address : pf.unknownHost}</span>
            </>
          ) : (
            <span className="min-w-0 flex-1 truncate text-mk-overlay">{pf.intermediateHost} *</span>
          )}
          <span className="ml-auto font-medium text-mk-green">Hosts</span>
        </div>
        {form.type !== "Dynamic" && (
          <div className="grid grid-cols-2 gap-3">
            <input
              value={form.destinationAddress}
              placeholder={`${pf.destAddress} *`}
              className={field}
              onChange={(event) => set({ destinationAddress: event.target.value })}
              data-field="destinationAddress"
            />
            <input
              value={form.destinationPort}
              placeholder={`${pf.destPort} *`}
              className={field}
              onChange={(event) => set({ destinationPort: event.target.value })}
              data-field="destinationPort"
            />
          </div>
        )}
      </section>

      <ForwardDiagram form={form} />
    </div>
  );
}

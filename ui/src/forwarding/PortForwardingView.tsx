// The port-forwarding view: the saved rules of every host, grouped by host, with a form
// to edit one rule at a time, its start and stop, and which rules run right now.
import { useEffect, useRef, useState } from "react";
import clsx from "clsx";
import { ArrowLeftRight, ChevronDown, Plus } from "lucide-react";
import type { Host } from "../hosts/host";
import { usePress } from "../components/usePress";
import { useLanguage } from "../i18n/useLanguage";
import { RULE_TYPES, type ForwardRule, type RuleType } from "./forwardRules";
import { ForwardHostChooser, type ChooserPlace } from "./ForwardHostChooser";
import { DeleteRuleDialog } from "./DeleteRuleDialog";
import { RuleList } from "./RuleList";
import { RulePanel } from "./RulePanel";
import { TYPE_STYLE, TypeLetter } from "./typeStyle";
import { UsageExamples } from "./UsageExamples";
import { useForwarding } from "./useForwarding";

export interface PortForwardingViewProps {
  hosts: readonly Host[];
  onNewHost(): void;
}

const NO_PLACE: ChooserPlace = { search: "", group: null };

function NewForwardingMenu({ onChoose }: { onChoose(type: RuleType): void }) {
  const { t } = useLanguage();
  const press = usePress();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const texts: Record<RuleType, string> = {
    Local: t.portForwarding.localForwarding,
    Remote: t.portForwarding.remoteForwarding,
    Dynamic: t.portForwarding.dynamicForwarding,
  };

  // A press anywhere else closes the menu.
  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  return (
    <div className="relative" ref={box}>
      <button
        type="button"
        className="flex items-center gap-2 rounded-lg bg-mk-blue px-3 py-2 text-sm font-medium text-mk-base hover:opacity-90"
        {...press(() => setOpen((shown) => !shown))}
        data-new-forwarding
        aria-expanded={open}
      >
        <Plus size={16} />
        {t.portForwarding.newForwarding}
        <ChevronDown size={14} className={clsx("transition-transform", open && "rotate-180")} />
      </button>
      {open && (
        <div className="absolute left-0 top-full z-30 mt-1 w-56 overflow-hidden rounded-lg border border-mk-surface0 bg-mk-base shadow-xl" role="menu">
          {RULE_TYPES.map((type) => (
            <button
              key={type}
              type="button"
              role="menuitem"
              className="flex w-full items-center gap-3 px-3 py-2 text-left text-sm text-white hover:bg-mk-surface0"
              {...press(() => {
                setOpen(false);
                onChoose(type);
              })}
              data-new-rule-type={type}
            >
              <TypeLetter type={type} size={24} />
              <span className={TYPE_STYLE[type].text}>{texts[type]}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function EmptyPanel() {
  const { t } = useLanguage();
  return (
    <div className="mx-auto flex max-w-4xl flex-col items-center gap-4 p-4 pt-16 text-center [@container(min-width:40rem)]:p-6 [@container(min-width:40rem)]:pt-16" data-forwarding-empty>
      <div className="flex h-20 w-20 items-center justify-center rounded-2xl bg-mk-surface0 text-mk-blue">
        <ArrowLeftRight size={36} />
      </div>
      <h2 className="text-lg font-semibold text-white">{t.portForwarding.emptyTitle}</h2>
      <p className="text-sm text-mk-subtext">{t.portForwarding.selectRulePrompt}</p>
      <div className="mt-4 w-full text-left">
        <UsageExamples highlight={null} />
      </div>
    </div>
  );
}

export function PortForwardingView({ hosts, onNewHost }: PortForwardingViewProps) {
  const view = useForwarding(hosts);
  const [search, setSearch] = useState("");
  const [chooserOpen, setChooserOpen] = useState(false);
  const [chooserPlace, setChooserPlace] = useState<ChooserPlace>(NO_PLACE);
  const [deleting, setDeleting] = useState<ForwardRule | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const { selected, form } = view;

  // The chooser keeps its search and group only while a rule panel is shown.
  useEffect(() => {
    if (selected === null) setChooserPlace(NO_PLACE);
  }, [selected]);

  const confirmDelete = async () => {
    if (!deleting) return;
    const failure = await view.remove(deleting);
    setDeleteError(failure);
    if (failure === null) setDeleting(null);
  };
  const askDelete = (rule: ForwardRule | null) => {
    setDeleteError(null);
    setDeleting(rule);
  };

  return (
    <div className="flex h-full flex-col bg-mk-base" data-forwarding-view>
      <div className="flex h-14 shrink-0 items-center border-b border-mk-surface0 px-4">
        <NewForwardingMenu onChoose={view.newRule} />
      </div>
      {/* The rule list and the panel size themselves by the view's width, not the window's:
          the left sidebar may take a good part of a narrow window. */}
      <div className="flex min-h-0 flex-1 [container-type:inline-size]">
        <RuleList
          rules={view.rules}
          hosts={hosts}
          search={search}
          onSearch={setSearch}
          selected={selected}
          running={view.running}
          onSelect={view.selectRule}
          onStart={(rule) => void view.start(rule)}
          onStop={(rule) => void view.stop(rule)}
          onDelete={askDelete}
        />
        <div className="min-h-0 min-w-0 flex-1 overflow-y-auto [container-type:inline-size]">
          {selected === null ? (
            <EmptyPanel />
          ) : (
            <RulePanel
              selected={selected}
              form={form}
              savedRule={view.selectedRule}
              hosts={hosts}
              running={!!view.selectedRule && view.running.has(view.selectedRule.id)}
              error={view.error}
              savedNotice={view.savedNotice}
              onFormChange={view.setForm}
              onSave={() => void view.save()}
              onCancel={view.deselect}
              onDelete={askDelete}
              onStart={(rule) => void view.start(rule)}
              onStop={(rule) => void view.stop(rule)}
              onChooseHost={() => setChooserOpen(true)}
            />
          )}
        </div>
      </div>
      {chooserOpen && (
        <ForwardHostChooser
          hosts={hosts}
          place={chooserPlace}
          onPlaceChange={setChooserPlace}
          onChoose={(host) => {
            view.setForm({ ...form, intermediateHostId: host.id });
            setChooserOpen(false);
          }}
          onClose={() => setChooserOpen(false)}
          onNewHost={onNewHost}
        />
      )}
      {deleting && (
        <DeleteRuleDialog rule={deleting} error={deleteError} onCancel={() => askDelete(null)} onConfirm={() => void confirmDelete()} />
      )}
    </div>
  );
}

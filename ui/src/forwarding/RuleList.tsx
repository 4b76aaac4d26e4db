// The left column: a search over the rules' labels and the rule cards grouped by host.
import clsx from "clsx";
import { Play, Square, Trash2 } from "lucide-react";
import type { KeyboardEvent } from "react";
import type { Host } from "../hosts/host";
import { usePress } from "../components/usePress";
import { SearchField } from "../components/SearchField";
import { useLanguage } from "../i18n/useLanguage";
import { groupRules, searchRules, type ForwardRule } from "./forwardRules";
import { TypeLetter } from "./typeStyle";

export interface RuleListProps {
  rules: readonly ForwardRule[];
  hosts: readonly Host[];
  search: string;
  onSearch(text: string): void;
  selected: string | null;
  running: ReadonlySet<string>;
  onSelect(rule: ForwardRule): void;
  onStart(rule: ForwardRule): void;
  onStop(rule: ForwardRule): void;
  onDelete(rule: ForwardRule): void;
}

/** The second line of a card: "8080 → db:5432", or "SOCKS 1080" for a Dynamic rule. */
export function ruleRoute(rule: ForwardRule): string {
  if (rule.type === "Dynamic") return `SOCKS ${rule.localPort}`;
  return `${rule.localPort} → ${rule.destinationAddress}:${rule.destinationPort}`;
}

function RuleCard({ rule, selected, running, onSelect, onStart, onStop, onDelete }: {
  rule: ForwardRule;
  selected: boolean;
  running: boolean;
} & Pick<RuleListProps, "onSelect" | "onStart" | "onStop" | "onDelete">) {
  const { t } = useLanguage();
  const press = usePress();
  const button = "rounded-md p-1.5 text-mk-subtext hover:bg-mk-surface1 hover:text-white";
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault();
    onSelect(rule);
  };
  return (
    <div
      role="button"
      tabIndex={0}
      className={clsx(
        "relative flex cursor-pointer items-center gap-2 rounded-lg border p-3",
        selected ? "border-mk-blue bg-mk-surface0" : "border-mk-surface0 bg-mk-base hover:border-mk-surface1",
      )}
      {...press(() => onSelect(rule))}
      onKeyDown={onKeyDown}
      data-rule-card={rule.id}
      data-running={running}
      data-selected={selected}
    >
      <TypeLetter type={rule.type} />
      <div className="min-w-0 flex-1">
        <div className="line-clamp-2 break-words text-sm font-medium text-white" title={rule.label} data-rule-label>
          {rule.label}
        </div>
        {/* In a narrow list the route wraps (at its spaces first) rather than losing its end. */}
        <div className="font-mono text-xs text-mk-subtext [overflow-wrap:anywhere]" data-rule-route>
          {ruleRoute(rule)}
        </div>
      </div>
      <div className="flex shrink-0">
        {running ? (
          <button type="button" title={t.portForwarding.stop} className={button} {...press(() => onStop(rule), { stopPropagation: true })} data-rule-stop>
            <Square size={14} />
          </button>
        ) : (
          <button type="button" title={t.portForwarding.start} className={button} {...press(() => onStart(rule), { stopPropagation: true })} data-rule-start>
            <Play size={14} />
          </button>
        )}
        <button type="button" title={t.portForwarding.delete} className={button} {...press(() => onDelete(rule), { stopPropagation: true })} data-rule-delete>
          <Trash2 size={14} />
        </button>
      </div>
      {running && (
        <span className="absolute right-1.5 top-1.5 h-2 w-2 rounded-full bg-mk-green shadow-[0_0_6px_2px] shadow-mk-green/60" data-running-dot />
      )}
    </div>
  );
}

export function RuleList({ rules, hosts, search, onSearch, selected, running, ...actions }: RuleListProps) {
  const { t } = useLanguage();
  const groups = groupRules(searchRules(rules, search), hosts);
  return (
    <aside className="flex w-64 shrink-0 flex-col border-r border-mk-surface0 bg-mk-mantle [@container(min-width:48rem)]:w-80" data-rule-list>
      <div className="space-y-3 p-4">
        <h2 className="text-sm font-semibold text-white">{t.sidebar.portForwarding}</h2>
        <SearchField value={search} placeholder={t.portForwarding.searchPlaceholder} onChange={onSearch} data-rule-search />
      </div>
      <div className="min-h-0 flex-1 space-y-4 overflow-y-auto px-4 pb-4">
        {groups.map((group) => (
          <section key={group.hostId} data-rule-group={group.hostId}>
            <h3 className="mb-2 truncate text-xs font-semibold text-mk-overlay" title={group.title}>
              {group.title}
            </h3>
            <div className="space-y-2">
              {group.rules.map((rule) => (
                <RuleCard key={rule.id} rule={rule} selected={selected === rule.id} running={running.has(rule.id)} {...actions} />
              ))}
            </div>
          </section>
        ))}
      </div>
    </aside>
  );
}

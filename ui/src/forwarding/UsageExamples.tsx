// The three usage-example cards (Local, Remote, Dynamic); the one of the form's type is
// framed in its colour.
import clsx from "clsx";
import { useLanguage } from "../i18n/useLanguage";
import { RULE_TYPES, type RuleType } from "./forwardRules";
import { TYPE_STYLE, TypeLetter } from "./typeStyle";

export function UsageExamples({ highlight }: { highlight: RuleType | null }) {
  const { t } = useLanguage();
  const pf = t.portForwarding;
  const texts: Record<RuleType, [string, string, string, string]> = {
    Local: [pf.exampleLocalTitle, pf.exampleLocalScene, pf.exampleLocalExample, pf.exampleLocalForm],
    Remote: [pf.exampleRemoteTitle, pf.exampleRemoteScene, pf.exampleRemoteExample, pf.exampleRemoteForm],
    Dynamic: [pf.exampleDynamicTitle, pf.exampleDynamicScene, pf.exampleDynamicExample, pf.exampleDynamicForm],
  };
  // One column, three once the panel around it (its query container) is 640 px wide.
  return (
    <div className="grid grid-cols-1 gap-3 [@container(min-width:40rem)]:grid-cols-3" data-usage-examples>
      {RULE_TYPES.map((type) => {
        const [title, scene, example, form] = texts[type];
        return (
          <div
            key={type}
            className={clsx(
              "rounded-xl border bg-mk-mantle p-4",
              highlight === type ? TYPE_STYLE[type].border : "border-mk-surface0",
            )}
            data-example={type}
            data-highlighted={highlight === type}
          >
            <div className="mb-2 flex items-center gap-2">
              <TypeLetter type={type} size={24} />
              <span className="min-w-0 text-sm font-semibold text-white">{title}</span>
            </div>
            <p className="text-xs text-mk-text">{scene}</p>
            <p className="mt-1 text-xs text-mk-subtext">{example}</p>
            <p className="mt-1 text-xs text-mk-overlay">{form}</p>
          </div>
        );
      })}
    </div>
  );
}

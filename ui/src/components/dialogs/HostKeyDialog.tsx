// Asks whether to trust an unknown host key: close, continue once, or remember it.
import type { MouseEvent, ReactNode } from "react";
import { Fingerprint, Plug, Terminal } from "lucide-react";
import { fillPlaceholder } from "../../i18n/texts";
import { useLanguage } from "../../i18n/useLanguage";
import type { Host } from "../../hosts/host";
import { ConnectionScreen, HostHeader, secondaryButton } from "./ConnectionScreen";
import { fingerprintLabel } from "./hostKeyQuestion";

export interface HostKeyDialogProps {
  isOpen: boolean;
  host: Host;
  fingerprint: string;
  /** The key's type ("ED25519"), or null to name none. */
  keyType: string | null;
  onClose(): void;
  onContinue(): void;
  onAddAndContinue(): void;
  /** Where the keyboard focus goes when the dialog closes (the pane's terminal). */
  returnFocus?: () => void;
}

function Step({ active, children }: { active: boolean; children: ReactNode }) {
  return (
    <div
      className={`flex h-10 w-10 items-center justify-center rounded-full ring-4 ring-mk-crust ${
        active ? "bg-mk-accent text-white" : "bg-mk-surface0 text-mk-subtext"
      }`}
    >
      {children}
    </div>
  );
}

/** Selects the whole element's text, so one click takes the fingerprint for copying. */
function selectWhole(event: MouseEvent<HTMLElement>) {
  const selection = window.getSelection();
  if (!selection) return;
  const range = document.createRange();
  range.selectNodeContents(event.currentTarget);
  selection.removeAllRanges();
  selection.addRange(range);
}

export function HostKeyDialog(props: HostKeyDialogProps) {
  const { isOpen, host, fingerprint, keyType, onClose, onContinue, onAddAndContinue, returnFocus } = props;
  const { t } = useLanguage();
  if (!isOpen) return null;
  return (
    <ConnectionScreen label={t.verification.title} returnFocus={returnFocus}>
      <HostHeader host={host} />

      <div className="relative flex w-full max-w-[512px] items-center justify-between">
        <div className="absolute inset-x-0 top-1/2 h-1 -translate-y-1/2 rounded-full bg-mk-surface0">
          <div className="h-full w-1/2 rounded-full bg-mk-accent" />
        </div>
        <div className="relative flex w-full justify-between">
          <Step active>
            <Plug size={18} />
          </Step>
          <Step active>
            <Fingerprint size={18} />
          </Step>
          <Step active={false}>
            <Terminal size={18} />
          </Step>
        </div>
      </div>

      <div className="w-full max-w-[576px] space-y-[clamp(0.75rem,3vh,1.5rem)] text-center text-mk-subtext">
        <h2 className="text-2xl font-bold text-mk-text">{t.verification.title}</h2>
        <p>{fillPlaceholder(t.verification.authenticityWarning, "{{host}}", host.address)}</p>
        <div className="space-y-1">
          <p className="font-medium" data-fingerprint-label>
            {fingerprintLabel(t.verification, keyType)}
          </p>
          <p className="select-all break-all font-mono text-mk-text" data-fingerprint data-selectable onClick={selectWhole}>
            {fingerprint}
          </p>
        </div>
        <p>{t.verification.addToKnown}</p>
      </div>

      <div className="mt-4 flex flex-wrap justify-center gap-4">
        <button type="button" className={secondaryButton} onClick={onClose}>
          {t.verification.close}
        </button>
        <button type="button" className={secondaryButton} onClick={onContinue}>
          {t.verification.continue}
        </button>
        <button
          type="button"
          className="rounded-lg bg-green-500 px-6 py-3 font-bold text-white shadow-lg shadow-green-500/30 hover:bg-green-600"
          onClick={onAddAndContinue}
        >
          {t.verification.addAndContinue}
        </button>
      </div>
    </ConnectionScreen>
  );
}

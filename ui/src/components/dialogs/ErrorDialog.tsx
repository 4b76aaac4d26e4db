// Reports a failed connection with the back end's error text.
import { CircleAlert } from "lucide-react";
import { useLanguage } from "../../i18n/useLanguage";
import { useModalFocus } from "./useModalFocus";

export interface ErrorDialogProps {
  isOpen: boolean;
  error: string;
  onClose(): void;
  /** Where the keyboard focus goes when the dialog closes (the pane's terminal). */
  returnFocus?: () => void;
}

export function ErrorDialog({ isOpen, ...card }: ErrorDialogProps) {
  if (!isOpen) return null;
  return <ErrorCard {...card} />;
}

function ErrorCard({ error, onClose, returnFocus }: Omit<ErrorDialogProps, "isOpen">) {
  const { t } = useLanguage();
  const focus = useModalFocus(returnFocus);
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-label={t.sidebar.sftpConnectFailed}
        className="mx-4 max-h-[calc(100%-2rem)] w-full max-w-[448px] overflow-y-auto rounded-xl border border-mk-surface0 bg-mk-base shadow-2xl outline-none"
        {...focus}
      >
        <div className="flex flex-col items-center gap-4 p-6 text-center">
          <div className="flex h-14 w-14 items-center justify-center rounded-full bg-mk-red/20">
            <CircleAlert size={28} className="text-mk-red" />
          </div>
          <h2 className="text-lg font-bold text-white">{t.sidebar.sftpConnectFailed}</h2>
          <p className="text-sm text-mk-subtext">{t.sidebar.sftpConnectFailedDesc}</p>
          <pre className="w-full whitespace-pre-wrap break-all rounded-lg bg-mk-mantle px-3 py-2 font-mono text-xs text-mk-overlay">
            {error}
          </pre>
          <button
            type="button"
            className="rounded-lg bg-mk-surface0 px-6 py-2.5 font-medium text-white hover:bg-mk-surface1"
            onClick={onClose}
          >
            {t.verification.close}
          </button>
        </div>
      </div>
    </div>
  );
}

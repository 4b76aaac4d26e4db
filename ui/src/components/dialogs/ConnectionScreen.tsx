// The full-window screens of a pane's connection (connecting, unknown host key):
// a centred column on #11111b above every other layer, headed by the host.
import type { ReactNode } from "react";
import type { Host } from "../../hosts/host";
import { avatarOs } from "../../hosts/avatarOs";
import { osBadge } from "../../hosts/osBadge";
import { useModalFocus } from "./useModalFocus";

/** The host line of the connection screens: a 64 px OS badge, the address and "SSH address:port". */
export function HostHeader({ host }: { host: Host }) {
  const badge = osBadge(avatarOs(host, null));
  const Logo = badge.logo;
  return (
    <div className="flex w-full max-w-[512px] items-center gap-4">
      <div
        className="flex h-16 w-16 shrink-0 items-center justify-center rounded-2xl"
        style={{ background: badge.background, color: badge.foreground }}
      >
        <Logo size={32} color={badge.foreground} />
      </div>
      <div className="min-w-0">
        <div className="truncate text-xl font-bold text-white">{host.address}</div>
        <div className="truncate text-sm text-mk-subtext">
          {"SSH "}
          {host.address}:{host.port}
        </div>
      </div>
    </div>
  );
}

export const secondaryButton =
  "min-w-[100px] rounded-lg bg-mk-surface0 px-6 py-3 font-medium text-mk-text hover:bg-mk-surface1";

export interface ConnectionScreenProps {
  label: string;
  /** Where the keyboard focus goes when the screen closes (the pane's terminal). */
  returnFocus?: () => void;
  children: ReactNode;
}

export function ConnectionScreen({ label, returnFocus, children }: ConnectionScreenProps) {
  const focus = useModalFocus(returnFocus);
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={label}
      className="fixed inset-0 z-[100] overflow-y-auto bg-mk-crust outline-none"
      {...focus}
    >
      {/* 40 px between the blocks and 32 px around them in a window 800 px high or more;
          less in a shorter one, so the answer buttons stay in view without scrolling. */}
      <div className="mx-auto flex min-h-full w-full max-w-[768px] flex-col items-center justify-center gap-[clamp(1rem,5vh,2.5rem)] p-[clamp(1rem,4vh,2rem)]">
        {children}
      </div>
    </div>
  );
}

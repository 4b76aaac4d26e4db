import { memo } from "react";
import type { Host } from "./host";
import { avatarOs } from "./avatarOs";
import { osBadge } from "./osBadge";

/** A 40 px round OS badge drawn from an OS id or name (the generic badge when empty). */
export function OsAvatar({ os }: { os: string | null | undefined }) {
  const badge = osBadge(os);
  const Logo = badge.logo;
  return (
    <div
      className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full"
      style={{ background: badge.background, color: badge.foreground }}
      data-os-badge={badge.background}
    >
      <Logo size={20} color={badge.foreground} />
    </div>
  );
}

/** The badge at the left of a host card. */
export const HostAvatar = memo(function HostAvatar({ host, localOsId }: { host: Host; localOsId: string | null }) {
  return <OsAvatar os={avatarOs(host, localOsId)} />;
});

import { memo } from "react";
import type { Host } from "./host";
import { avatarOs } from "./avatarOs";
import { osBadge } from "./osBadge";

/** A round OS badge (40 px unless told) drawn from an OS id or name (the generic badge when empty). */
export function OsAvatar({ os, size = 40 }: { os: string | null | undefined; size?: number }) {
  const badge = osBadge(os);
  const Logo = badge.logo;
  return (
    <div
      className="flex shrink-0 items-center justify-center rounded-full"
      style={{ width: size, height: size, background: badge.background, color: badge.foreground }}
      data-os-badge={badge.background}
    >
      <Logo size={size / 2} color={badge.foreground} />
    </div>
  );
}

/** The badge at the left of a host card. */
export const HostAvatar = memo(function HostAvatar({ host, localOsId }: { host: Host; localOsId: string | null }) {
  return <OsAvatar os={avatarOs(host, localOsId)} />;
});

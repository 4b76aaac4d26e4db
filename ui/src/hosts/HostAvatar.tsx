import { memo } from "react";
import type { Host } from "./host";
import { avatarOs } from "./avatarOs";
import { osBadge } from "./osBadge";

/** The 40 px round OS badge at the left of a host card. */
export const HostAvatar = memo(function HostAvatar({ host, localOsId }: { host: Host; localOsId: string | null }) {
  const badge = osBadge(avatarOs(host, localOsId));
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
});

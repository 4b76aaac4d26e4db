import { isLocalHost, type Host } from "./host";
import { guessAvatarOs } from "./platformGuess";

/**
 * The text a host's badge is drawn from: its icon; for a local host the local OS id,
 * else the web view's guess; otherwise nothing (the generic badge).
 */
export function avatarOs(host: Host, localOsId: string | null | undefined): string {
  if (host.icon) return host.icon;
  if (isLocalHost(host)) return localOsId || guessAvatarOs();
  return "";
}

/** `get_local_os_id`'s answer as the list keeps it: lower-cased, unset when empty or "unknown". */
export function normaliseLocalOsId(answer: unknown): string | null {
  const id = typeof answer === "string" ? answer.toLowerCase() : "";
  return id && id !== "unknown" ? id : null;
}

// Number and name formatting shared by the views: byte sizes, elapsed times, uptimes
// and operating-system names.

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

/**
 * Bytes in the largest unit up to TB (1024 steps): whole numbers for B and KB, one
 * decimal from MB up, trailing zeros dropped ("1.5 MB", "2 GB"). Below one byte the
 * value counts in bytes; anything that is not a positive number reads as 0 B.
 */
export function formatBytes(n: number): string {
  if (!(n > 0)) return "0 B";
  const index = Math.min(BYTE_UNITS.length - 1, Math.max(0, Math.floor(Math.log(n) / Math.log(1024))));
  const decimals = index < 2 ? 0 : 1;
  const scale = 10 ** decimals;
  const value = Math.round((n / 1024 ** index) * scale) / scale;
  return `${value} ${BYTE_UNITS[index]}`;
}

interface Parts {
  days: number;
  hours: number;
  minutes: number;
  seconds: number;
}

function split(totalSeconds: number): Parts {
  return {
    days: Math.floor(totalSeconds / 86400),
    hours: Math.floor((totalSeconds % 86400) / 3600),
    minutes: Math.floor((totalSeconds % 3600) / 60),
    seconds: totalSeconds % 60,
  };
}

/** Days, hours and minutes from the largest part present; minutes alone below an hour. */
function dayHourMinute({ days, hours, minutes }: Parts): string | null {
  if (days > 0) return `${days}d ${hours}h ${minutes}m`;
  if (hours > 0) return `${hours}h ${minutes}m`;
  return minutes > 0 ? `${minutes}m` : null;
}

/** An elapsed time in milliseconds ("1d 0h 0m", "1h 0m", "1m", "59s"); "—" when unusable. */
export function formatDuration(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return "—";
  const parts = split(Math.floor(ms / 1000));
  return dayHourMinute(parts) ?? `${parts.seconds}s`;
}

/** An uptime in seconds as days, hours and minutes; under a minute is "0m". */
export function formatUptime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "—";
  return dayHourMinute(split(Math.floor(seconds))) ?? "0m";
}

/** The family name of a lower-cased OS id, or null for a distribution id. */
function osFamily(lower: string): string | null {
  if (lower.includes("macos") || lower.includes("apple")) return "macOS";
  if (lower.includes("windows")) return "Windows";
  if (lower === "linux") return "Linux";
  return null;
}

const capitalise = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** A host's OS icon id as shown to the user: "macOS", "Windows", "Linux", "Ubuntu"; "—" when none. */
export function osDisplayName(icon: string | null | undefined): string {
  const id = (icon ?? "").trim();
  if (!id) return "—";
  return osFamily(id.toLowerCase()) ?? capitalise(id);
}

/** The OS a skill's prompt names, from the host's icon id; empty when the host has none. */
export function skillOs(icon: string | null | undefined): string {
  const lower = (icon ?? "").toLowerCase();
  if (!lower) return "";
  return osFamily(lower) ?? capitalise(lower);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The local time of day of `date` as HH:MM:SS (24-hour). */
export function timeOfDay(date: Date): string {
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

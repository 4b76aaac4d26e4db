// What the quick-connect palette lists and how an entry reads.
import type { Host } from "../hosts/host";

/**
 * Hosts whose label, address, user name or group holds the query (trimmed, any
 * letter case), in the given order; a blank query lists every host.
 */
export function filterPaletteHosts(hosts: readonly Host[], query: string): Host[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return hosts.slice();
  return hosts.filter((host) =>
    [host.label, host.address, host.username, host.group].some(
      (field) => typeof field === "string" && field.toLowerCase().includes(needle),
    ),
  );
}

/** The entry's second line: user@address, with ":port" for a set port other than 22. */
export function paletteSecondLine(host: Pick<Host, "username" | "address" | "port">): string {
  const port = host.port && host.port !== 22 ? `:${host.port}` : "";
  return `${host.username ?? ""}@${host.address ?? ""}${port}`;
}

// The full-screen host chooser of a forwarding rule: groups first, then the hosts of the
// chosen group or of a search; a press on a host sets the rule's host. Its texts are fixed
// English texts in both languages. It holds the keyboard while it is shown (starting in
// its search field), and Escape closes it like its back arrow.
import { Folder, Monitor, ArrowLeft, Search } from "lucide-react";
import type { KeyboardEvent, ReactNode } from "react";
import { hostTitle, type Host } from "../hosts/host";
import { OsAvatar } from "../hosts/HostAvatar";
import { usePress } from "../components/usePress";
import { useModalFocus } from "../components/dialogs/useModalFocus";

export const DEFAULT_GROUP = "Default";

export interface ChooserPlace {
  search: string;
  group: string | null;
}

/** Groups in the order of their first hosts, with their host counts. */
export function chooserGroups(hosts: readonly Host[]): { name: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const host of hosts) {
    const name = host.group || DEFAULT_GROUP;
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts].map(([name, count]) => ({ name, count }));
}

export function chooserHosts(hosts: readonly Host[], { search, group }: ChooserPlace): Host[] {
  const needle = search.toLowerCase();
  return hosts.filter(
    (host) =>
      (host.label.toLowerCase().includes(needle) || host.address.toLowerCase().includes(needle)) &&
      (group === null || (host.group || DEFAULT_GROUP) === group),
  );
}

const onEnterOrSpace = (action: () => void) => (event: KeyboardEvent) => {
  if (event.key !== "Enter" && event.key !== " ") return;
  event.preventDefault();
  action();
};

/** A group or host card: chosen on a press, or on Enter or Space. */
function ChooserCard({ onChoose, children, ...data }: { onChoose(): void; children: ReactNode } & Record<`data-${string}`, string>) {
  const press = usePress();
  return (
    <div
      role="button"
      tabIndex={0}
      className="flex cursor-pointer items-center gap-3 rounded-xl border border-mk-surface0 bg-mk-mantle p-3 hover:border-mk-surface1"
      {...press(onChoose)}
      onKeyDown={onEnterOrSpace(onChoose)}
      {...data}
    >
      {children}
    </div>
  );
}

export interface ForwardHostChooserProps {
  hosts: readonly Host[];
  place: ChooserPlace;
  onPlaceChange(place: ChooserPlace): void;
  onChoose(host: Host): void;
  onClose(): void;
  onNewHost(): void;
}

export function ForwardHostChooser({ hosts, place, onPlaceChange, onChoose, onClose, onNewHost }: ForwardHostChooserProps) {
  const press = usePress();
  const focus = useModalFocus(undefined, true, onClose);
  const groups = chooserGroups(hosts);
  const showHosts = place.group !== null || place.search !== "";
  const matches = showHosts ? chooserHosts(hosts, place) : [];
  const chooseGroup = (group: string | null) => onPlaceChange({ ...place, group });

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Select Host"
      className="fixed inset-0 z-40 overflow-y-auto bg-mk-base outline-none"
      data-host-chooser
      {...focus}
    >
      <div className="mx-auto flex max-w-4xl flex-col gap-6 px-6 py-8">
        <div className="flex items-center gap-3">
          <button
            type="button"
            aria-label="Back"
            className="rounded-lg p-2 text-mk-subtext hover:bg-mk-surface0 hover:text-white"
            {...press(onClose)}
            data-chooser-back
          >
            <ArrowLeft size={20} />
          </button>
          <div>
            <h2 className="text-lg font-semibold text-white">Select Host</h2>
            <p className="text-xs text-mk-subtext">Personal vault</p>
          </div>
        </div>

        <div className="flex items-center gap-3">
          <button
            type="button"
            className="flex items-center gap-2 rounded-lg bg-mk-surface0 px-3 py-2 text-xs font-semibold text-white hover:bg-mk-surface1"
            {...press(() => {
              onClose();
              onNewHost();
            })}
            data-chooser-new-host
          >
            <Monitor size={16} />
            NEW HOST
          </button>
          <label className="flex flex-1 items-center gap-2 rounded-lg border border-mk-surface0 bg-mk-mantle px-3 py-2 focus-within:border-mk-blue">
            <Search size={16} className="text-mk-overlay" />
            <input
              value={place.search}
              placeholder="Search"
              className="min-w-0 flex-1 bg-transparent text-sm text-white placeholder:text-mk-overlay focus:outline-none"
              onChange={(event) => onPlaceChange({ ...place, search: event.target.value })}
              data-chooser-search
              data-autofocus
            />
          </label>
        </div>

        {place.group === null && groups.length > 0 && (
          <section>
            <h3 className="mb-3 text-sm font-semibold text-mk-subtext">Groups</h3>
            <div className="grid grid-cols-1 gap-3 md:grid-cols-2 lg:grid-cols-3">
              {groups.map((group) => (
                <ChooserCard key={group.name} onChoose={() => chooseGroup(group.name)} data-chooser-group={group.name}>
                  <span className="flex h-12 w-12 shrink-0 items-center justify-center rounded-lg bg-mk-azure">
                    <Folder size={22} className="fill-white text-white" />
                  </span>
                  <div className="min-w-0">
                    <div className="truncate text-sm font-medium text-white">{group.name}</div>
                    <div className="text-xs text-mk-subtext">{group.count} Hosts</div>
                  </div>
                </ChooserCard>
              ))}
            </div>
          </section>
        )}

        {place.group !== null && (
          <div className="flex items-center gap-2 text-sm" data-chooser-path>
            <span
              role="button"
              tabIndex={0}
              className="cursor-pointer text-mk-blue hover:underline"
              {...press(() => chooseGroup(null))}
              onKeyDown={onEnterOrSpace(() => chooseGroup(null))}
              data-chooser-groups-link
            >
              Groups
            </span>
            <span className="text-mk-overlay">/</span>
            <span className="text-white">{place.group}</span>
          </div>
        )}

        {showHosts && (
          <section>
            <h3 className="mb-3 text-sm font-semibold text-mk-subtext">Hosts</h3>
            {matches.length === 0 ? (
              <div className="py-8 text-center text-sm text-mk-subtext">No hosts found</div>
            ) : (
              <div className="grid grid-cols-1 gap-3 md:grid-cols-2 lg:grid-cols-3">
                {matches.map((host) => (
                  <ChooserCard key={host.id} onChoose={() => onChoose(host)} data-chooser-host={host.id}>
                    <OsAvatar os={host.icon} size={48} />
                    <div className="min-w-0">
                      <div className="truncate text-sm font-medium text-white">{hostTitle(host)}</div>
                      <div className="truncate text-xs text-mk-subtext">
                        {host.username}@{host.address}
                      </div>
                    </div>
                  </ChooserCard>
                ))}
              </div>
            )}
          </section>
        )}
      </div>
    </div>
  );
}

// What a pane hands to the tab's right sidebar: its connection state, the resource
// poll, and writes that go to this pane's session only. The sidebar itself is drawn
// into the tab's container ("mirelkovan-right-sidebar-" + tab id) by the sidebar
// component; until that component exists the slot renders nothing.

import type { Host } from "../hosts/host";
import type { HostResources, NetSpeed, ResourcePoint } from "./resources";

export type SidebarPaneId = "ai" | "status" | "code" | "resources";

export interface SidebarSnippet {
  code: string;
}

export interface SkillContext {
  cwd: string;
  host: string;
  os: string;
  getSelection(): string;
}

export interface PaneSidebarProps {
  show: boolean;
  portalId?: string;
  activePane: SidebarPaneId;
  onPaneChange(pane: SidebarPaneId): void;
  host: Host;
  sessionId: string;
  isConnected: boolean;
  isConnecting: boolean;
  connectedAt: number | null;
  lastDisconnectedAt: number | null;
  lastDisconnectReason: string | null;
  resources: HostResources | null;
  resourcesError: string | null;
  netSpeed: NetSpeed;
  resourceHistory: ResourcePoint[];
  snippets: readonly SidebarSnippet[];
  skills: readonly unknown[];
  currentCwd: string;
  getSelection(): string;
  /** Writes to this pane's session while connected and focuses the terminal. */
  writeToPane(text: string): void;
}

/** The operating system named in a skill's context, from the host's icon. */
export function skillOs(icon: string | null | undefined): string {
  const value = (icon ?? "").toLowerCase();
  if (!value) return "";
  if (value.includes("macos") || value.includes("apple")) return "macOS";
  if (value.includes("windows")) return "Windows";
  if (value === "linux") return "Linux";
  return value.charAt(0).toUpperCase() + value.slice(1);
}

/** Snippet run: the code and a carriage return, unless it already ends with one. */
export function snippetRunText(code: string): string {
  return code.endsWith("\r") ? code : `${code}\r`;
}

export function PaneSidebar(_props: PaneSidebarProps) {
  return null;
}

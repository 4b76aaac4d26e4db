// The host editor's form and the record that saving it produces.
import { newId } from "../lib/newId";
import type { Host } from "./host";
import { guessEditorOs } from "./platformGuess";

export type EditorMethod = "password" | "key" | "local";

export interface HostForm {
  label: string;
  address: string;
  /** The Port field's text. */
  port: string;
  username: string;
  password: string;
  keyPath: string;
  group: string;
}

export const DEFAULT_GROUP = "Default";
export const DEFAULT_PORT = 22;
export const LOCAL_TERMINAL_LABEL = "Local Terminal";

export const NEW_HOST_FORM: HostForm = {
  label: "",
  address: "",
  port: String(DEFAULT_PORT),
  username: "",
  password: "",
  keyPath: "",
  group: DEFAULT_GROUP,
};

export function formFromHost(host: Host): HostForm {
  return {
    label: host.label ?? "",
    address: host.address ?? "",
    port: host.port === undefined || host.port === null ? "" : String(host.port),
    username: host.username ?? "",
    password: host.password ?? "",
    keyPath: host.keyPath ?? "",
    group: host.group ?? "",
  };
}

/** The method an edited host opens with; a "windows" machine offers no Local method. */
export function initialMethod(host: Host | undefined, localOsId: string | null): EditorMethod {
  if (!host) return "password";
  let method: string = host.method || (host.keyPath ? "key" : "password");
  if (method === "local" && localOsId === "windows") method = "password";
  return method === "key" || method === "local" ? method : "password";
}

/**
 * The port the field stands for: its leading whole number ("22.9" is 22), 22 for an
 * empty field, a field without a leading number, or 0; null when out of 0..65535.
 */
export function parsePort(text: string): number | null {
  const value = Number.parseInt(text, 10);
  if (Number.isNaN(value) || value === 0) return DEFAULT_PORT;
  return value > 0 && value <= 65535 ? value : null;
}

/** Groups offered by the group field: the known ones and "Default", filtered. */
export function offeredGroups(existingGroups: readonly string[], filterText: string): string[] {
  const names: string[] = [];
  for (const name of [...existingGroups, DEFAULT_GROUP]) if (name && !names.includes(name)) names.push(name);
  const filter = filterText.trim().toLowerCase();
  return filter ? names.filter((name) => name.toLowerCase().includes(filter)) : names;
}

export type BuildResult = { ok: true; host: Host } | { ok: false; reason: "required" | "port" };

/** The record the editor hands to the root on Save, or why it refuses to. */
export function buildHostRecord(
  form: HostForm,
  method: EditorMethod,
  edited: Host | undefined,
  makeId: () => string = newId,
  guessOs: () => string = guessEditorOs,
): BuildResult {
  const local = method === "local";
  if (!local && (!form.address || !form.username)) return { ok: false, reason: "required" };
  const port = local ? 0 : parsePort(form.port);
  if (port === null) return { ok: false, reason: "port" };

  const host: Host = {
    id: edited?.id ?? makeId(),
    label: form.label || form.address || (local ? LOCAL_TERMINAL_LABEL : ""),
    address: local ? "localhost" : form.address,
    port,
    username: local ? "local" : form.username,
    method,
    group: form.group || DEFAULT_GROUP,
  };
  if (method === "password") host.password = form.password;
  if (method === "key") host.keyPath = form.keyPath;
  const icon = edited?.icon || (local ? guessOs() : "");
  if (icon) host.icon = icon;
  return { ok: true, host };
}

// An in-page host store for page tests: host, group, tunnel, AI and backup commands
// answering like the back end's (each successful write emits "host_store_changed" with
// what it changed, as the back end tells every window), plus SSH sessions that connect at once, so terminal
// tabs open. Backup files live in an in-page file table (window.__files).
import { openPage } from "./harness.mjs";

/** Runs in the page (serialised into the init script): installs the store's handlers. */
export function installHostStore(initial) {
  const shell = window.__fakeShell;
  const full = (h) => ({
    id: h.id,
    label: h.label,
    address: h.address,
    port: h.port,
    username: h.username,
    method: h.method ?? null,
    password: h.password ?? null,
    keyPath: h.keyPath ?? null,
    group: h.group ?? null,
    icon: h.icon ?? null,
  });
  const db = {
    hosts: (initial.hosts ?? []).map(full),
    groups: initial.groups ?? [],
    tunnels: initial.tunnels ?? [],
    ai: initial.ai ?? { base_url: "", api_key: "", model: "gpt-4o-mini" },
    path: initial.dbPath ?? "/home/me/.local/share/dev.mirelkovan.app/mirelkovan.db",
  };
  const files = { ...(initial.files ?? {}) };
  window.__db = db;
  window.__files = files;
  const putHost = (host) => {
    const index = db.hosts.findIndex((h) => h.id === host.id);
    if (index < 0) db.hosts.push(full(host));
    else db.hosts[index] = full(host);
  };
  const putGroup = (name) => {
    if (!db.groups.includes(name)) db.groups.push(name);
  };
  // A write command: once it has succeeded, every listener hears what changed.
  const write = (cmd, what, fn) =>
    shell.handle(cmd, (args) => {
      const answer = fn(args);
      shell.emit("host_store_changed", { what });
      return answer;
    });
  shell.handle("get_hosts", () => db.hosts.map(full));
  shell.handle("get_groups", () => [...db.groups].sort());
  write("save_host", "hosts", ({ host }) => {
    if (!Number.isInteger(host.port) || host.port < 0 || host.port > 65535) {
      throw `invalid args \`host\` for command \`save_host\`: port ${host.port}`;
    }
    putHost(host);
    if (host.group) putGroup(host.group);
    return null;
  });
  write("delete_host", "hosts", ({ id }) => {
    db.hosts = db.hosts.filter((h) => h.id !== id);
    db.tunnels = db.tunnels.filter((t) => t.host_id !== id);
    return null;
  });
  write("update_host_icon", "hosts", ({ hostId, icon }) => {
    for (const h of db.hosts) if (h.id === hostId) h.icon = icon;
    return null;
  });
  write("add_group", "groups", ({ name }) => {
    putGroup(name);
    return null;
  });
  write("delete_group", "groups", ({ name }) => {
    const trimmed = name.trim();
    if (!trimmed) throw "Invalid group name";
    if (trimmed.toLowerCase() === "default") throw "Cannot delete Default group";
    if (db.hosts.some((h) => h.group === trimmed)) throw "Group not empty";
    db.groups = db.groups.filter((g) => g !== trimmed);
    return null;
  });
  shell.handle("get_tunnels", ({ hostId }) => db.tunnels.filter((t) => t.host_id === hostId));
  write("save_tunnel", "tunnels", ({ tunnel }) => {
    for (const key of ["local_port", "dest_port"]) {
      if (!Number.isInteger(tunnel[key]) || tunnel[key] < 0 || tunnel[key] > 65535) {
        throw `invalid args \`tunnel\` for command \`save_tunnel\`: ${key} ${tunnel[key]}`;
      }
    }
    const index = db.tunnels.findIndex((t) => t.id === tunnel.id);
    if (index < 0) db.tunnels.push({ ...tunnel });
    else db.tunnels[index] = { ...tunnel };
    return null;
  });
  write("delete_tunnel", "tunnels", ({ id }) => {
    db.tunnels = db.tunnels.filter((t) => t.id !== id);
    return null;
  });
  shell.handle("get_ai_config", () => ({ ...db.ai }));
  write("save_ai_config", "ai_config", ({ baseUrl, apiKey, model }) => {
    db.ai = { base_url: baseUrl.trim(), api_key: apiKey, model: model.trim() || "gpt-4o-mini" };
    return null;
  });
  shell.handle("get_db_info", () => ({ db_path: db.path, hosts_count: db.hosts.length, tunnels_count: db.tunnels.length }));
  shell.handle("export_data", ({ path }) => {
    if (!path.startsWith("/backups/")) throw `No such file or directory (os error 2): ${path}`;
    const backup = { hosts: db.hosts.map(full), groups: [...db.groups].sort(), tunnels: db.tunnels, ai_config: { ...db.ai } };
    files[path] = JSON.stringify(backup, null, 2);
    return null;
  });
  // All or nothing, as the store's transaction; nothing stored is deleted.
  write("import_data", "all", ({ path }) => {
    if (!(path in files)) throw `No such file or directory (os error 2)`;
    const backup = JSON.parse(files[path]);
    if (!Array.isArray(backup.hosts)) throw "missing field `hosts` at line 1 column 2";
    backup.hosts.forEach(putHost);
    backup.groups.forEach(putGroup);
    for (const tunnel of backup.tunnels) {
      db.tunnels = db.tunnels.filter((t) => t.id !== tunnel.id).concat([tunnel]);
    }
    if (backup.ai_config) db.ai = { ...backup.ai_config, model: backup.ai_config.model.trim() || "gpt-4o-mini" };
    return null;
  });

  // SSH sessions that connect at once and stay until disconnected.
  const live = new Set();
  shell.handle("ssh_session_exists", ({ id }) => live.has(id));
  shell.handle("connect_ssh", ({ config }) => {
    live.add(config.id);
    return "connected";
  });
  shell.handle("disconnect_ssh", ({ id }) => {
    live.delete(id);
    return null;
  });
  shell.handle("write_ssh", () => null);
  shell.handle("resize_ssh", () => null);
  shell.handle("detect_os", () => "unknown");
}

/**
 * Opens the page on the store holding `initial` ({hosts, groups, tunnels, ai, files}).
 * `before` is script text run ahead of the store (storage seeding and the like);
 * `context` opens it as one more window of that context (see openPage).
 */
export async function openWithStore(shared, initial = {}, { viewport, before = "", beforeGoto, context } = {}) {
  const opened = await openPage(shared.browser, shared.server.url, {
    viewport,
    beforeGoto,
    context,
    setup: `${before};(${installHostStore})(${JSON.stringify(initial)});`,
  });
  await opened.page.waitForSelector('[data-sidebar-item="hosts"]');
  // The start-up splash covers the window until it has gone.
  await opened.page.waitForFunction(() => !document.getElementById("app-splash"));
  return opened;
}

/** A saved host with the usual fields; `extra` overrides any of them. */
export const host = (id, label, extra = {}) => ({
  id,
  label,
  address: `${label.toLowerCase()}.example`,
  port: 22,
  username: "root",
  method: "password",
  password: "pw",
  group: "Default",
  ...extra,
});

/** A saved Local rule of `hostId` to 127.0.0.1:80, labelled with its id; `extra` overrides any field. */
export const tunnel = (id, hostId, localPort, extra = {}) => ({
  id,
  host_id: hostId,
  local_port: localPort,
  dest_host: "127.0.0.1",
  dest_port: 80,
  direction: "local_to_remote",
  auto_start: false,
  label: id,
  ...extra,
});

/** The arguments of every call of `cmd` so far. */
export const calls = (page, cmd) => page.evaluate((name) => window.__fakeShell.callsOf(name).map((c) => c.args), cmd);

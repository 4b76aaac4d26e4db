// The saved host as the store sends and takes it (the ten fields on the wire).

export interface Host {
  id: string;
  label: string;
  address: string;
  port: number;
  username: string;
  method?: string | null;
  password?: string | null;
  keyPath?: string | null;
  group?: string | null;
  icon?: string | null;
}

/** A host runs in a local shell when its method is "local" or its port is 0. */
export function isLocalHost(host: Pick<Host, "method" | "port"> | null | undefined): boolean {
  return !!host && (host.method === "local" || host.port === 0);
}

/** What a tab or dialog calls the host: its label, else its address. */
export function hostTitle(host: Pick<Host, "label" | "address">): string {
  return host.label || host.address;
}

/**
 * The connection settings (`SshConfig`) of a host under the session id `id`. `method` is
 * left out when not given: the forwarding view registers its settings without one, and
 * the back end then chooses by the key file and the password.
 */
export function sshSessionConfig(host: Host, id: string, method?: string | null): Record<string, unknown> {
  const config: Record<string, unknown> = {
    id,
    host: host.address,
    port: host.port,
    username: host.username,
    password: host.password ?? null,
    key_path: host.keyPath ?? null,
  };
  if (method !== undefined) config.method = method;
  return config;
}

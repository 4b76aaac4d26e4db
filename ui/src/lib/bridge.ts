// The page's only way to the native side: commands, events, file dialogs and the
// message boxes, all through the objects the shell's bridge script defines.

export type InvokeArgs = Record<string, unknown>;

/** What an event handler receives; page code reads only `payload`. */
export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
  /**
   * Terminal output only: keeps the text counted as unshown until the receipt says it
   * is shown (the back end sends only a window's worth ahead of what the page has
   * shown). Without a call to hold, the text counts as shown once the handler returns.
   */
  hold?: () => OutputReceipt;
  /** Terminal output only: asks for a window of this many bytes for this listener. */
  pace?: (bytes: number) => void;
}

/** A held piece of terminal output. */
export interface OutputReceipt {
  /** What the back end counts for the text, in bytes. */
  bytes: number;
  /** Counts `part` (0 to 1, cumulative; all of it when omitted) of the text as shown. */
  shown(part?: number): void;
}

export type UnlistenFn = () => Promise<void>;

export interface DialogFilter {
  name: string;
  /** Extensions without the dot; "" admits files without one. */
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  defaultPath?: string;
}

interface BridgeInternals {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(fn: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

interface EventInternals {
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    __MIRELKOVAN_INTERNALS__?: BridgeInternals;
    __MIRELKOVAN_EVENT_INTERNALS__?: EventInternals;
  }
}

const MISSING_BRIDGE = "Mirelkovan bridge is not available";

function internals(): BridgeInternals {
  const bridge = window.__MIRELKOVAN_INTERNALS__;
  if (!bridge) throw MISSING_BRIDGE;
  return bridge;
}

/** Invokes a command; resolves with its JSON result, rejects with its error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return internals().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Subscribes `handler` to the event `name`. Resolves once the shell has recorded the
 * listener, so work started afterwards cannot emit before the handler is in place.
 */
export async function listen<T = unknown>(
  name: string,
  handler: (message: EventMessage<T>) => void,
): Promise<UnlistenFn> {
  const bridge = internals();
  const callbackId = bridge.transformCallback(handler as (message: unknown) => void, false);
  let eventId: number;
  try {
    eventId = await bridge.invoke("plugin:event|listen", {
      event: name,
      target: { kind: "Any" },
      handler: callbackId,
    }) as number;
  } catch (error) {
    bridge.unregisterCallback(callbackId);
    throw error;
  }
  let done: Promise<void> | null = null;
  return () => {
    if (!done) {
      window.__MIRELKOVAN_EVENT_INTERNALS__?.unregisterListener(name, eventId);
      done = invoke<null>("plugin:event|unlisten", { event: name, eventId }).then(() => undefined);
    }
    return done;
  };
}

/** Chosen path, list of paths when `multiple` is set, or null when cancelled. */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options: Object.freeze(options) });
}

/** Chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke("plugin:dialog|save", { options: Object.freeze(options) });
}

/** Shows a native message box and returns at once. */
export function showMessage(message: string): void {
  window.alert(message);
}

/**
 * Asks the user through the native confirmation dialog. The shell's confirm answers
 * with a promise; this keeps the call sites typed and awaits it.
 */
export async function askConfirm(message: string): Promise<boolean> {
  const confirm = window.confirm as unknown as (text: string) => Promise<boolean> | boolean;
  return (await confirm(message)) === true;
}

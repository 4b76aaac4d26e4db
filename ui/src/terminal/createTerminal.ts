// Building the emulator of a pane: the terminal with its fit and search add-ons,
// and the WebGL renderer when the web view can give it a context.

import { Terminal, type ITheme } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { WebglAddon } from "@xterm/addon-webgl";
import { terminalLinkHandler } from "./links";
import type { CachedTerminal } from "./sessionRegistry";

/** The bundled font first, then fonts a system may have, then any monospace. */
export const TERMINAL_FONT_FAMILY = '"JetBrainsMono Nerd Font", "JetBrains Mono", "Fira Code", monospace';

export interface TerminalSettings {
  theme: ITheme;
  fontSize: number;
  scrollback: number;
}

export function createTerminal(settings: TerminalSettings): CachedTerminal {
  const term = new Terminal({
    theme: settings.theme,
    fontFamily: TERMINAL_FONT_FAMILY,
    fontSize: settings.fontSize,
    cursorBlink: true,
    allowProposedApi: true,
    scrollback: settings.scrollback,
    macOptionIsMeta: true,
    linkHandler: terminalLinkHandler,
  });
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  const searchAddon = new SearchAddon();
  term.loadAddon(searchAddon);
  return { term, fitAddon, searchAddon, webglAddon: null };
}

const webglContexts = new WeakMap<Terminal, WebGL2RenderingContext[]>();

/**
 * Disposes of a terminal and lets its WebGL contexts go at once: the web view would free
 * their drawing buffers and textures only at its next garbage collection.
 */
export function disposeTerminal(term: Terminal): void {
  const contexts = webglContexts.get(term) ?? [];
  webglContexts.delete(term);
  try {
    term.dispose();
  } catch {
    // Already gone; nothing to release.
  }
  for (const gl of contexts) gl.getExtension("WEBGL_lose_context")?.loseContext();
}

/**
 * Loads the WebGL renderer into an opened terminal. When it cannot load, or later
 * loses its context, the terminal goes on with its default renderer.
 */
export function loadWebgl(term: Terminal): WebglAddon | null {
  try {
    const before = new Set(term.element?.querySelectorAll("canvas") ?? []);
    const addon = new WebglAddon(true);
    addon.onContextLoss(() => {
      try {
        addon.dispose();
      } catch {
        // The renderer is gone either way.
      }
    });
    term.loadAddon(addon);
    const contexts: WebGL2RenderingContext[] = [];
    for (const canvas of term.element?.querySelectorAll("canvas") ?? []) {
      // The renderer's own canvas: asking for its context type answers the one it made.
      const gl = before.has(canvas) ? null : canvas.getContext("webgl2");
      if (gl) contexts.push(gl);
    }
    webglContexts.set(term, contexts);
    return addon;
  } catch (error) {
    console.warn("WebGL renderer unavailable, using the default renderer:", error);
    return null;
  }
}

/** Applies the current preferences to a terminal taken from the cache. */
export function applySettings(term: Terminal, settings: TerminalSettings): void {
  for (const apply of [
    () => (term.options.theme = settings.theme),
    () => (term.options.scrollback = settings.scrollback),
    () => (term.options.fontSize = settings.fontSize),
  ]) {
    try {
      apply();
    } catch {
      // A rejected option keeps the old value.
    }
  }
}

const FONT_PROBE = '14px "JetBrainsMono Nerd Font"';

/**
 * Calls `remeasure` once the bundled font has loaded, when it had not when the
 * terminal measured its cells; a web font is fetched only on first use, so the very
 * first terminal may have measured a fallback.
 */
export function whenTerminalFontReady(remeasure: () => void): void {
  const fonts = globalThis.document?.fonts;
  if (!fonts || fonts.check(FONT_PROBE)) return;
  fonts.load(FONT_PROBE).then(remeasure, () => undefined);
}

/** Makes the terminal measure its cells again with its own font list. */
export function remeasureFont(term: Terminal): void {
  term.options.fontFamily = "monospace";
  term.options.fontFamily = TERMINAL_FONT_FAMILY;
}

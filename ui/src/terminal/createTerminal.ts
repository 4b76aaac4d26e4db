// Building the emulator of a pane: the terminal with its fit and search add-ons, and its
// renderer: WebGL while the terminal is shown, where the web view draws WebGL on a graphics
// processor; the terminal's own DOM renderer otherwise.

import { Terminal, type ITheme } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { WebglAddon } from "@xterm/addon-webgl";
import { terminalLinkHandler } from "./links";
import { outputStream } from "./outputScheduler";
import { FLOOD_FRAME_MS, paceRedraws, renderServiceOf } from "./renderPacing";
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

/** Opens a new terminal in `host`: while output floods it, it redraws at a lower rate. */
export function openTerminal(term: Terminal, host: HTMLElement): void {
  term.open(host);
  const service = renderServiceOf(term);
  if (service) paceRedraws(service, () => outputStream(term).floodingFor(FLOOD_FRAME_MS));
}

const webglContexts = new WeakMap<WebglAddon, WebGL2RenderingContext[]>();

/** Lets the WebGL renderer's contexts go at once: the web view would free their drawing
 * buffers and textures only at its next garbage collection. */
function loseContexts(addon: WebglAddon): void {
  for (const gl of webglContexts.get(addon) ?? []) gl.getExtension("WEBGL_lose_context")?.loseContext();
  webglContexts.delete(addon);
}

/** Disposes of a terminal, its pending output and its renderer's contexts. */
export function disposeTerminal(entry: CachedTerminal): void {
  outputStream(entry.term).drop();
  const addon = entry.webglAddon;
  entry.webglAddon = null;
  try {
    entry.term.dispose();
  } catch {
    // Already gone; nothing to release.
  }
  if (addon) loseContexts(addon);
}

declare global {
  interface Window {
    /** How the window host has this page draw: "gpu", or "cpu" on a software GL. */
    __MIRELKOVAN_RENDERING__?: string;
  }
}

/** GL renderers that draw on the processor, by name (a browser without the window host's word). */
const SOFTWARE_GL = /llvmpipe|softpipe|lavapipe|swiftshader|software/i;
let webglWorthIt: boolean | null = null;

/**
 * Whether terminals draw with WebGL: only where a graphics processor draws it. On a software GL
 * the DOM renderer is faster and leaves the processor to the parser (bench/README, renderer
 * choice). The window host knows the display's GL and says so; elsewhere the page asks WebGL.
 */
export function gpuRendering(): boolean {
  if (webglWorthIt !== null) return webglWorthIt;
  const told = window.__MIRELKOVAN_RENDERING__;
  if (told === "gpu" || told === "cpu") {
    webglWorthIt = told === "gpu";
    return webglWorthIt;
  }
  try {
    const gl = document.createElement("canvas").getContext("webgl2");
    const info = gl?.getExtension("WEBGL_debug_renderer_info");
    const renderer = gl ? String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "") : "";
    gl?.getExtension("WEBGL_lose_context")?.loseContext();
    webglWorthIt = gl !== null && !SOFTWARE_GL.test(renderer);
  } catch {
    webglWorthIt = false;
  }
  return webglWorthIt;
}

/**
 * Draws a shown terminal with WebGL, where that is worth it: loads the renderer into the opened
 * terminal. When it cannot load, or later loses its context, the terminal goes on with its
 * default renderer (and tries again when it is shown again).
 */
export function showRenderer(entry: CachedTerminal): void {
  if (entry.webglAddon || !entry.term.element || !gpuRendering()) return;
  const { term } = entry;
  try {
    const before = new Set(term.element?.querySelectorAll("canvas") ?? []);
    const addon = new WebglAddon(true);
    addon.onContextLoss(() => {
      if (entry.webglAddon === addon) entry.webglAddon = null;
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
    webglContexts.set(addon, contexts);
    entry.webglAddon = addon;
  } catch (error) {
    console.warn("WebGL renderer unavailable, using the default renderer:", error);
  }
}

/** A terminal that is not shown holds no WebGL context: the renderer goes (the terminal keeps
 * its default one, which holds nothing while it does not draw). */
export function hideRenderer(entry: CachedTerminal): void {
  const addon = entry.webglAddon;
  if (!addon) return;
  entry.webglAddon = null;
  try {
    addon.dispose();
  } catch {
    // Gone either way.
  }
  loseContexts(addon);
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

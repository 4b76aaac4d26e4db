// Window events through which components that share no parent tell each other that
// something in local storage changed. None carries data.

export const TERMINAL_THEME_CHANGED = "mirelkovan-terminal-theme-changed";
export const AI_CONFIG_CHANGED = "mirelkovan-ai-config-changed";
export const TAB_SEARCH = "mirelkovan-tab-search";
export const HIDDEN_SKILLS_CHANGED = "mirelkovan-hidden-skills-changed";

export function dispatchTerminalThemeChanged(): void {
  window.dispatchEvent(new Event(TERMINAL_THEME_CHANGED));
}

export function dispatchAiConfigChanged(): void {
  window.dispatchEvent(new Event(AI_CONFIG_CHANGED));
}

export function dispatchTabSearch(): void {
  window.dispatchEvent(new Event(TAB_SEARCH));
}

export function dispatchHiddenSkillsChanged(): void {
  window.dispatchEvent(new CustomEvent(HIDDEN_SKILLS_CHANGED));
}

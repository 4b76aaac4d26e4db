// Terminal theme, scrollback and font size: read from local storage at start and when
// another window changes them, written back once at mount and after every change. Each
// theme write tells the terminal panes to recolour.
import { useEffect, useState } from "react";
import {
  MAX_SCROLLBACK,
  readRaw,
  readTerminalFontSize,
  readTerminalScrollback,
  readTerminalThemeName,
  writeTerminalFontSize,
  writeTerminalScrollback,
  writeTerminalThemeName,
  DEFAULT_SCROLLBACK,
  StorageKeys,
} from "../lib/storage";
import { useSharedSetting } from "../lib/storageSync";
import { dispatchTerminalThemeChanged } from "../lib/windowEvents";
import { terminalThemeNames } from "../themes/terminalThemes";

/** What the settings field holds: a whole number, or "" while it is empty. */
export type ScrollbackValue = number | "";

/** Reads the scrollback field: "" stays empty, leading digits count, above 20000 is 20000. */
export function parseScrollbackField(text: string): ScrollbackValue | null {
  if (text === "") return "";
  const match = /^\s*(\d+)/.exec(text);
  if (!match) return null;
  return Math.min(MAX_SCROLLBACK, Number(match[1]));
}

/** The stored scrollback as another window's settings field left it: an empty field stays empty. */
function storedScrollbackField(): ScrollbackValue {
  return readRaw(StorageKeys.terminalScrollback) === "" ? "" : Math.min(MAX_SCROLLBACK, readTerminalScrollback());
}

export function useTerminalPreferences() {
  const [themeName, setThemeName] = useState(() => readTerminalThemeName(terminalThemeNames));
  const [scrollback, setScrollback] = useState<ScrollbackValue>(() =>
    Math.min(MAX_SCROLLBACK, readTerminalScrollback()),
  );
  const [fontSize, setFontSize] = useState(readTerminalFontSize);

  useSharedSetting("terminal", () => {
    setThemeName(readTerminalThemeName(terminalThemeNames));
    setScrollback(storedScrollbackField());
    setFontSize(readTerminalFontSize());
  });

  useEffect(() => {
    writeTerminalThemeName(themeName);
    dispatchTerminalThemeChanged();
  }, [themeName]);
  useEffect(() => writeTerminalScrollback(scrollback), [scrollback]);
  useEffect(() => writeTerminalFontSize(fontSize), [fontSize]);

  return {
    themeName,
    setThemeName,
    scrollback,
    setScrollback,
    /** What the panes get: the setting when it is a number, else the default. */
    scrollbackLines: scrollback === "" ? DEFAULT_SCROLLBACK : scrollback,
    fontSize,
    setFontSize,
  };
}

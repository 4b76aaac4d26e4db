// The AI settings as a sidebar sees them. The key lives only in the back end's store
// and in memory, so the settings come from `get_ai_config`: when a sidebar starts,
// whenever the window gains focus, after the settings view saved (its window event),
// after any window changed them in the store, and afresh before every request.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../lib/bridge";
import { readAiBaseUrl, readAiModel } from "../lib/storage";
import { AI_CONFIG_CHANGED } from "../lib/windowEvents";
import { useStoreChanges } from "../lib/storeChanges";
import { fromStore, sameSettings, type AiSettings, type StoredAiConfig } from "../app/useAiSettings";

export type { AiSettings };

export async function fetchAiSettings(): Promise<AiSettings> {
  return fromStore((await invoke<StoredAiConfig | null>("get_ai_config")) ?? {});
}

/** Base URL and model not blank, and a key (spaces count: the back end judges those). */
export function isAiConfigured(settings: AiSettings): boolean {
  return settings.baseUrl.trim() !== "" && settings.apiKey !== "" && settings.model.trim() !== "";
}

/** The snapshot that decides the "configured" badge and the Run buttons. */
export function useAiConfig(): AiSettings {
  const [settings, setSettings] = useState<AiSettings>(() => ({
    baseUrl: readAiBaseUrl(),
    apiKey: "",
    model: readAiModel(),
  }));
  const live = useRef(true);
  const refresh = useCallback(() => {
    fetchAiSettings().then(
      (next) => {
        if (!live.current) return;
        setSettings((current) => (sameSettings(current, next) ? current : next));
      },
      () => undefined,
    );
  }, []);
  useEffect(() => {
    live.current = true;
    refresh();
    window.addEventListener("focus", refresh);
    window.addEventListener(AI_CONFIG_CHANGED, refresh);
    return () => {
      live.current = false;
      window.removeEventListener("focus", refresh);
      window.removeEventListener(AI_CONFIG_CHANGED, refresh);
    };
  }, [refresh]);
  useStoreChanges(["ai_config"], refresh);
  return settings;
}

// The page's copy of the AI settings (the fields of the settings view), following the
// store's changes while nothing typed is unsaved. Base URL and model are mirrored in
// local storage; the key lives in memory only, filled from the back end's store, and a
// key left in local storage by an older page is moved to the store and removed.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../lib/bridge";
import { useStoreChanges } from "../lib/storeChanges";
import {
  DEFAULT_AI_MODEL,
  LEGACY_AI_API_KEY,
  readAiBaseUrl,
  readAiModel,
  readRaw,
  takeLegacyAiApiKey,
  writeAiSettings,
} from "../lib/storage";

export interface AiSettings {
  baseUrl: string;
  apiKey: string;
  model: string;
}

export interface StoredAiConfig {
  base_url?: string | null;
  api_key?: string | null;
  model?: string | null;
}

/** The store holds something of its own: a missing model counts, the default model too. */
export function storeIsConfigured(config: StoredAiConfig): boolean {
  return (
    (config.base_url ?? "").trim() !== "" ||
    (config.api_key ?? "") !== "" ||
    typeof config.model !== "string" ||
    config.model.trim() !== ""
  );
}

export function localIsConfigured(settings: AiSettings): boolean {
  return settings.baseUrl.trim() !== "" || settings.apiKey !== "" || settings.model.trim() !== "";
}

export function fromStore(config: StoredAiConfig): AiSettings {
  return {
    baseUrl: config.base_url ?? "",
    apiKey: config.api_key ?? "",
    model: (config.model ?? "").trim() || DEFAULT_AI_MODEL,
  };
}

/** What the store and the endpoint test take: URL and model trimmed, the default model when blank. */
export function toStoreArgs(settings: AiSettings): AiSettings {
  return {
    baseUrl: settings.baseUrl.trim(),
    apiKey: settings.apiKey,
    model: settings.model.trim() || DEFAULT_AI_MODEL,
  };
}

export const sameSettings = (a: AiSettings, b: AiSettings) =>
  a.baseUrl === b.baseUrl && a.apiKey === b.apiKey && a.model === b.model;

/**
 * What the fields do once the store's settings have changed (`stored`, as `fromStore`
 * reads them): "agree" when they stand for those settings already (they stay as typed),
 * "adopt" the store's when they still hold what they held the last time they agreed
 * with the store (`agreed`), else "keep" the typing not yet saved.
 */
export function followStore(fields: AiSettings, agreed: AiSettings, stored: AiSettings): "agree" | "adopt" | "keep" {
  if (sameSettings(toStoreArgs(fields), stored)) return "agree";
  return sameSettings(fields, agreed) ? "adopt" : "keep";
}

async function saveToStore(settings: AiSettings): Promise<void> {
  await invoke("save_ai_config", { ...toStoreArgs(settings) });
}

export function useAiSettings() {
  const [settings, setSettings] = useState<AiSettings>(() => ({
    baseUrl: readAiBaseUrl(),
    apiKey: readRaw(LEGACY_AI_API_KEY) ?? "",
    model: readAiModel(),
  }));
  const synced = useRef(false);
  const fields = useRef(settings);
  fields.current = settings;
  // The fields as they were when they last agreed with the store.
  const agreed = useRef(settings);

  /** Takes the store's settings into memory and mirrors URL and model in storage. */
  const adopt = useCallback((config: StoredAiConfig) => {
    const next = fromStore(config);
    agreed.current = next;
    setSettings(next);
    writeAiSettings(next.baseUrl, next.model);
    return next;
  }, []);

  // Another window's save or import (or this window's save) changed the store.
  useStoreChanges(["ai_config"], () => {
    invoke<StoredAiConfig | null>("get_ai_config").then(
      (config) => {
        const step = followStore(fields.current, agreed.current, fromStore(config ?? {}));
        if (step === "agree") agreed.current = fields.current;
        else if (step === "adopt") adopt(config ?? {});
      },
      () => undefined,
    );
  });

  // Start-up alignment with the store; failures leave the local values, silently.
  useEffect(() => {
    if (synced.current) return;
    synced.current = true;
    const local: AiSettings = {
      baseUrl: readAiBaseUrl(),
      apiKey: readRaw(LEGACY_AI_API_KEY) ?? "",
      model: readAiModel(),
    };
    void (async () => {
      try {
        const config = await invoke<StoredAiConfig>("get_ai_config");
        if (storeIsConfigured(config ?? {})) {
          const adopted = adopt(config ?? {});
          if (local.apiKey && !adopted.apiKey) {
            // The store has no key yet: the one an older page kept locally moves there.
            const moved = { ...adopted, apiKey: local.apiKey };
            await saveToStore(moved);
            setSettings(moved);
          }
          takeLegacyAiApiKey();
        } else if (localIsConfigured(local)) {
          await saveToStore(local);
          takeLegacyAiApiKey();
        }
      } catch {
        // Ignored without a trace; the fields keep their local values.
      }
    })();
  }, [adopt]);

  // The fields stay as typed until the user saves or imports; a change of the store's
  // settings from another window reaches them only while they hold no unsaved typing.
  return { aiSettings: settings, setAiSettings: setSettings, adoptAiConfig: adopt };
}

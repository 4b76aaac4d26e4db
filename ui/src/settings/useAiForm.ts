// Save and Test of the settings view's AI card. Save stores URL, model and key in the
// back end and mirrors URL and model (never the key) in local storage; Test asks the
// endpoint with the fields as they stand and stores nothing. A failure of either shows
// "Failed" and its text on the card's status line until the next Save or Test.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../lib/bridge";
import { writeAiSettings } from "../lib/storage";
import { dispatchAiConfigChanged } from "../lib/windowEvents";
import { useTimedFlag } from "../components/useTimedFlag";
import { toStoreArgs, type AiSettings } from "../app/useAiSettings";
import { AI_SAVED_MS, AI_TEST_OK_MS, cutTestError } from "./aiRules";

export type AiTestResult = "none" | "success" | "failure";

export interface AiForm {
  saved: boolean;
  testing: boolean;
  testResult: AiTestResult;
  testError: string | null;
  /** The text of the last Save when it failed. */
  saveError: string | null;
  save(): Promise<void>;
  test(): Promise<void>;
}

export function useAiForm(fields: AiSettings): AiForm {
  const [saved, flashSaved] = useTimedFlag(AI_SAVED_MS);
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<AiTestResult>("none");
  const [testError, setTestError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const running = useRef(false);
  const okTimer = useRef<number | undefined>(undefined);

  useEffect(() => () => window.clearTimeout(okTimer.current), []);

  const save = useCallback(async () => {
    const args = toStoreArgs(fields);
    setSaveError(null);
    try {
      await invoke("save_ai_config", { ...args });
    } catch (error) {
      console.error("save_ai_config failed:", error);
      // The status line shows the newest failure only.
      setTestResult("none");
      setTestError(null);
      setSaveError(cutTestError(String(error)));
      return;
    }
    // The fields keep what was typed; storage and the store get the cleaned values.
    writeAiSettings(args.baseUrl, args.model);
    flashSaved();
    dispatchAiConfigChanged();
  }, [fields, flashSaved]);

  const test = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    window.clearTimeout(okTimer.current);
    setTesting(true);
    setTestResult("none");
    setTestError(null);
    setSaveError(null);
    try {
      await invoke("ai_test", { ...toStoreArgs(fields) });
      setTestResult("success");
      okTimer.current = window.setTimeout(() => setTestResult("none"), AI_TEST_OK_MS);
    } catch (error) {
      setTestResult("failure");
      setTestError(cutTestError(String(error)));
    } finally {
      running.current = false;
      setTesting(false);
    }
  }, [fields]);

  return { saved, testing, testResult, testError, saveError, save, test };
}

// The AI pane's state for one sidebar instance: mode, chat history, skill runs and
// their result, the input dialog and the error banner, and the one request this
// instance may have running. Everything goes with the instance; a request it started
// runs on to its end (its text is then discarded) unless stopped.
import { useCallback, useEffect, useRef, useState } from "react";
import { newId } from "../lib/newId";
import { DEFAULT_AI_MODEL } from "../lib/storage";
import type { Dictionary } from "../i18n/dictionaries";
import { errorText } from "../terminal/resources";
import { fetchAiSettings, isAiConfigured, useAiConfig, type AiSettings } from "./aiConfig";
import { startAiStream, type AiMessage, type AiStream } from "./aiStream";
import { isInputSkill, needsSelection, needsUserInput, renderSkillPrompt, type Skill } from "../skills/skills";

export type AiMode = "skill" | "chat";

export interface SkillContextSource {
  cwd: string;
  host: string;
  os: string;
  getSelection(): string;
}

const MISSING_INPUT_MS = 3000;

export function useAiAssistant(owner: string, texts: Dictionary, skillContext: SkillContextSource) {
  const config = useAiConfig();
  const configured = isAiConfigured(config);

  const [mode, setMode] = useState<AiMode>("skill");
  const [messages, setMessages] = useState<AiMessage[]>([]);
  const [input, setInput] = useState("");
  const [streaming, setStreaming] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [skillSearch, setSkillSearch] = useState("");
  const [runningSkill, setRunningSkill] = useState<Skill | null>(null);
  const [result, setResult] = useState("");
  const [dialogSkill, setDialogSkill] = useState<Skill | null>(null);
  const [dialogText, setDialogText] = useState("");
  const [includeSelection, setIncludeSelection] = useState(true);

  const textsRef = useRef(texts);
  textsRef.current = texts;
  const contextRef = useRef(skillContext);
  contextRef.current = skillContext;
  const messagesRef = useRef(messages);
  messagesRef.current = messages;
  const configuredRef = useRef(configured);
  configuredRef.current = configured;
  /** The running request; also set while its settings are being read (busy). */
  const current = useRef<AiStream | null>(null);
  const busy = useRef(false);
  /** Raised by Stop and when the instance ends, so a start still reading its settings gives up. */
  const epoch = useRef(0);
  const bannerTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearBannerTimer = () => {
    if (bannerTimer.current !== null) clearTimeout(bannerTimer.current);
    bannerTimer.current = null;
  };
  const showBanner = useCallback((text: string | null) => {
    clearBannerTimer();
    setBanner(text);
  }, []);
  const showMissingInput = useCallback(() => {
    clearBannerTimer();
    setBanner(textsRef.current.skill.noInputContent);
    bannerTimer.current = setTimeout(() => {
      bannerTimer.current = null;
      setBanner(null);
    }, MISSING_INPUT_MS);
  }, []);
  useEffect(
    () => () => {
      clearBannerTimer();
      epoch.current++;
    },
    [],
  );

  const failed = (text: string) => showBanner(`${textsRef.current.ai.connectionError} ${text}`);

  /** Starts the request; it is this instance's running request until it ends or is stopped. */
  const launch = (
    settings: AiSettings,
    model: string,
    messagesToSend: AiMessage[],
    onDelta: (text: string) => void,
    onError: (text: string) => void,
  ) => {
    const finish = () => {
      if (current.current === stream) current.current = null;
      busy.current = false;
      setStreaming(false);
    };
    const stream = startAiStream(
      owner,
      {
        requestId: newId(),
        baseUrl: settings.baseUrl.trim(),
        apiKey: settings.apiKey,
        model: model.trim(),
        messages: messagesToSend,
      },
      {
        onDelta,
        onDone: finish,
        onError: (text) => {
          finish();
          onError(text);
        },
      },
    );
    current.current = stream;
  };

  /**
   * The settings read afresh; null when reading failed (`onError` has been told) or
   * when Stop came or the instance ended meanwhile.
   */
  const readSettings = async (onError: (text: string) => void): Promise<AiSettings | null> => {
    const started = epoch.current;
    try {
      const settings = await fetchAiSettings();
      return epoch.current === started ? settings : null;
    } catch (error) {
      if (epoch.current !== started) return null;
      busy.current = false;
      setStreaming(false);
      onError(errorText(error));
      return null;
    }
  };

  const stop = useCallback(() => {
    epoch.current++;
    const stream = current.current;
    current.current = null;
    busy.current = false;
    setStreaming(false);
    stream?.stop();
  }, []);

  const send = useCallback(async () => {
    const content = input.trim();
    if (busy.current || content === "") return;
    busy.current = true;
    showBanner(null);
    const settings = await readSettings(failed);
    if (!settings) return;
    if (!isAiConfigured(settings)) {
      busy.current = false;
      showBanner(textsRef.current.ai.missingConfig);
      return;
    }
    const history: AiMessage[] = [...messagesRef.current, { role: "user", content }];
    setMessages([...history, { role: "assistant", content: "" }]);
    setInput("");
    setStreaming(true);
    launch(
      settings,
      settings.model,
      history,
      (text) =>
        setMessages((list) => {
          const last = list.at(-1);
          if (last?.role !== "assistant") return list;
          return [...list.slice(0, -1), { ...last, content: last.content + text }];
        }),
      failed,
    );
  }, [input, owner, showBanner]);

  const clear = useCallback(() => {
    stop();
    setMessages([]);
    showBanner(null);
  }, [stop, showBanner]);

  const runSkill = useCallback(
    (skill: Skill, userInput?: string, withSelection?: boolean) => {
      if (busy.current) return;
      if (!configuredRef.current) {
        showBanner(textsRef.current.ai.missingConfig);
        return;
      }
      const context = contextRef.current;
      const selectionNow = context.getSelection();
      if (needsSelection(skill) && selectionNow.trim() === "") {
        showMissingInput();
        return;
      }
      const selection = isInputSkill(skill) && withSelection === false ? "" : selectionNow;
      const prompt = renderSkillPrompt(
        skill.prompt,
        { cwd: context.cwd, selection, host: context.host, os: context.os },
        userInput,
      );
      setDialogSkill(null);
      setRunningSkill(skill);
      setResult("");
      showBanner(null);
      busy.current = true;
      setStreaming(true);
      const leave = (text: string) => {
        setRunningSkill(null);
        failed(text);
      };
      void readSettings(leave).then((settings) => {
        if (!settings) return;
        const model = skill.model ? skill.model : settings.model || DEFAULT_AI_MODEL;
        launch(settings, model, [{ role: "user", content: prompt }], (text) => setResult((r) => r + text), leave);
      });
    },
    [showBanner, showMissingInput],
  );

  /** The Run button of a skill card. */
  const pressRun = useCallback(
    (skill: Skill) => {
      const selection = contextRef.current.getSelection();
      if (needsSelection(skill) && selection.trim() === "") {
        showMissingInput();
        return;
      }
      if (needsUserInput(skill)) {
        if (isInputSkill(skill)) setIncludeSelection(selection.trim() !== "");
        setDialogSkill(skill);
        return;
      }
      runSkill(skill);
    },
    [runSkill, showMissingInput],
  );

  return {
    configured,
    mode,
    setMode,
    banner,
    streaming,
    /** The terminal's selection as it is now. */
    selection: () => contextRef.current.getSelection(),
    chat: { messages, input, setInput, send, stop, clear },
    skills: {
      search: skillSearch,
      setSearch: setSkillSearch,
      running: runningSkill,
      result,
      pressRun,
      runSkill,
      stop,
      back: () => setRunningSkill(null),
      dialog: {
        skill: dialogSkill,
        text: dialogText,
        setText: setDialogText,
        includeSelection,
        setIncludeSelection,
        close: () => setDialogSkill(null),
      },
    },
  };
}

export type AiAssistant = ReturnType<typeof useAiAssistant>;

// Free chat with the AI endpoint: the whole history goes with every request; answers
// are shown as plain text.
import { useEffect, useRef } from "react";
import { Bot, LoaderCircle } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import { isMacPlatform } from "../terminal/platform";
import type { AiAssistant } from "./useAiAssistant";

export function AiChatPane({ assistant }: { assistant: AiAssistant }) {
  const { t } = useLanguage();
  const { configured, streaming } = assistant;
  const { messages, input, setInput, send, stop } = assistant.chat;
  const list = useRef<HTMLDivElement>(null);

  // Follow the conversation as it grows.
  useEffect(() => {
    const element = list.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [messages]);

  const canSend = !streaming && input.trim() !== "";
  return (
    <div className="flex h-full flex-col" data-ai-chat>
      <div ref={list} className="min-h-0 flex-1 space-y-2 overflow-y-auto p-3">
        {messages.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-3 text-center text-xs text-mk-subtext">
            <div className="rounded-xl bg-mk-surface0/50 p-3">
              <Bot size={28} className="text-mk-subtext" />
            </div>
            <span>{configured ? t.ai.placeholder : t.ai.missingConfig}</span>
          </div>
        ) : (
          messages.map((message, index) => (
            <div
              key={index}
              data-chat-role={message.role}
              className={
                message.role === "user"
                  ? "rounded-lg border border-mk-surface1 bg-mk-surface0/50 px-2.5 py-2 text-white"
                  : "rounded-lg border border-mk-surface0 bg-mk-mantle/80 px-2.5 py-2 text-mk-text"
              }
            >
              <div
                className={
                  message.role === "user"
                    ? "mb-1 text-[10px] font-semibold text-mk-blue"
                    : "mb-1 text-[10px] font-semibold text-mk-green"
                }
              >
                {message.role === "user" ? "You" : "AI"}
              </div>
              <div className="whitespace-pre-wrap break-words text-xs" data-chat-text>
                {message.content}
              </div>
            </div>
          ))
        )}
      </div>
      <div className="border-t border-mk-surface0 p-3">
        <textarea
          value={input}
          placeholder={t.ai.placeholder}
          data-chat-input
          className="h-20 w-full resize-none rounded-md border border-mk-surface0 bg-mk-mantle px-2 py-1.5 text-xs text-white placeholder:text-mk-overlay focus:border-mk-blue focus:outline-none"
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              void send();
            }
          }}
        />
        <div className="mt-2 flex items-center justify-between gap-2">
          <span className="text-[10px] text-mk-overlay">{isMacPlatform() ? t.ai.hint : t.ai.hintCtrl}</span>
          <div className="flex items-center gap-1">
            {streaming && (
              <button
                type="button"
                title={t.ai.stop}
                aria-label={t.ai.stop}
                data-chat-stop
                className="rounded-md p-1.5 text-mk-subtext hover:bg-mk-surface0 hover:text-white"
                onClick={stop}
              >
                <LoaderCircle size={14} className="animate-spin" />
              </button>
            )}
            <button
              type="button"
              disabled={!canSend}
              data-chat-send
              className="rounded-md bg-mk-blue px-3 py-1 text-xs font-medium text-mk-base disabled:opacity-50"
              onClick={() => void send()}
            >
              {streaming ? "..." : t.ai.send}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

// The streamed AI request that chat and skills share: subscribe to the request's
// delta, done and error events (in that order, each confirmed), then start it with
// `ai_chat_stream`. Release unsubscribes; stop releases first and then asks the back
// end to cancel, so no late text of a stopped request is shown. Running requests are
// kept by owner (a terminal tab), so closing the tab stops them.
import { invoke, listen, type UnlistenFn } from "../lib/bridge";
import { errorText } from "../terminal/resources";

export interface AiMessage {
  role: "user" | "assistant";
  content: string;
}

export interface AiRequest {
  requestId: string;
  baseUrl: string;
  apiKey: string;
  model: string;
  messages: AiMessage[];
}

export interface AiStreamHandlers {
  onDelta(text: string): void;
  onDone(): void;
  /** An error event's text, or the failure of a subscription or of the start. */
  onError(text: string): void;
}

export interface AiStream {
  readonly requestId: string;
  /** Unsubscribes the events; nothing more reaches the handlers. */
  release(): void;
  /** Releases, then cancels the request in the back end (outcome ignored). */
  stop(): void;
}

const running = new Map<string, Set<AiStream>>();

/** Stops every request started for `owner` that is still running. */
export function stopAiStreamsOf(owner: string): void {
  for (const stream of [...(running.get(owner) ?? [])]) stream.stop();
}

/** How many requests of `owner` are running (for tests and diagnostics). */
export function runningAiStreams(owner: string): number {
  return running.get(owner)?.size ?? 0;
}

export function startAiStream(owner: string, request: AiRequest, handlers: AiStreamHandlers): AiStream {
  const { requestId } = request;
  const unlisteners: UnlistenFn[] = [];
  let released = false;
  let stopped = false;

  const release = () => {
    if (released) return;
    released = true;
    running.get(owner)?.delete(stream);
    if (running.get(owner)?.size === 0) running.delete(owner);
    for (const unlisten of unlisteners.splice(0)) void unlisten().catch(() => undefined);
  };
  const cancel = () => void invoke("ai_cancel_stream", { requestId }).catch(() => undefined);

  const stream: AiStream = {
    requestId,
    release,
    stop() {
      if (stopped) return;
      stopped = true;
      release();
      cancel();
    },
  };
  if (!running.has(owner)) running.set(owner, new Set());
  running.get(owner)!.add(stream);

  const events: [string, (payload: unknown) => void][] = [
    [`ai_stream_delta_${requestId}`, (payload) => {
      if (typeof payload === "string" && payload !== "") handlers.onDelta(payload);
    }],
    [`ai_stream_done_${requestId}`, () => {
      release();
      handlers.onDone();
    }],
    [`ai_stream_error_${requestId}`, (payload) => {
      release();
      handlers.onError(errorText(payload));
    }],
  ];

  void (async () => {
    try {
      for (const [name, handle] of events) {
        const unlisten = await listen(name, (message) => {
          if (!released) handle(message.payload);
        });
        if (released) {
          void unlisten().catch(() => undefined);
          return;
        }
        unlisteners.push(unlisten);
      }
      await invoke("ai_chat_stream", { ...request });
      // A stop that came while the start was on its way may have reached the back end
      // before the request was registered there: cancel once more.
      if (stopped) cancel();
    } catch (error) {
      if (released) return;
      release();
      handlers.onError(errorText(error));
    }
  })();
  return stream;
}

/*
 * Registers the AI assistant's commands with the dispatcher and implements the two stream
 * commands. ai_chat and ai_test read their arguments and await the matching one-shot call.
 * ai_chat_stream checks its arguments, prepares a ChatStream and inserts it into ai.streams, and
 * the HTTP loop starts it while the registry lock is held. ai_cancel_stream takes the entry out of
 * the registry and cancels it. Cancelling marks the stream first, so no further event is sent, and
 * then stops its transfer on the loop.
 */
#include "ai/ai_commands.hpp"

#include "ai/one_shot.hpp"
#include "ai/request_checks.hpp"
#include "lib/white_space.hpp"

namespace mk {

namespace {

// The mark comes before the loop cancel, so once this returns no delta, done or error event from
// `s` can reach the page, whatever the loop thread is doing meanwhile.
void cancel(AiState& ai, const std::shared_ptr<ChatStream>& s) {
  s->mark_cancelled();
  ai.loop.cancel(s);
}

}  // namespace

Answer ai_chat_stream(EventSink& events, AiState& ai, std::string request_id, std::string base_url,
                      std::string api_key, std::string model, std::vector<AiMessage> messages) {
  // An id that is empty after trimming is refused. The untrimmed id still names the events and the
  // registry entry.
  if (trim_white_space(request_id).empty()) return err("request_id is empty");
  // On success this answers the URL the request is sent to.
  Result<std::string> url = check_chat_request(base_url, api_key, model, &messages);
  if (!url) return failure_of(url);
  AiStreamChatRequest body{std::move(model), std::move(messages), true, std::nullopt};
  auto stream = std::make_shared<ChatStream>(events, ai.streams, request_id);
  // A preparation failure (refused URL, out of memory, control character in the key) goes out as
  // the stream's error event. The command still answers null, like failures that arrive later, and
  // nothing was registered.
  Status ready = stream->prepare(ChatRequest{std::move(url).value(), std::move(api_key),
                                             to_json_text(body), true, ai.limits.stream});
  if (!ready) {
    events.emit("ai_stream_error_" + request_id, Json(ready.error()));
    return OrderedJson(nullptr);
  }
  // The loop starts the stream under the registry lock, so a stream that ends at once cannot
  // release its entry before the entry exists.
  std::shared_ptr<ChatStream> replaced =
      ai.streams.insert(request_id, stream, [&] { ai.loop.start(stream); });
  // A stream whose id was reused could no longer be cancelled and would write into the same
  // events: it stops.
  if (replaced) cancel(ai, replaced);
  return OrderedJson(nullptr);
}

// For " abc" the exact key " abc" is tried first and, failing that, "abc". An id that is already
// trimmed is looked up once.
Answer ai_cancel_stream(AiState& ai, const std::string& request_id) {
  std::string_view trimmed = trim_white_space(request_id);
  if (trimmed.empty()) return err("request_id is empty");
  std::shared_ptr<ChatStream> s = ai.streams.take(request_id);
  if (!s && trimmed.size() != request_id.size()) s = ai.streams.take(std::string(trimmed));
  if (s) cancel(ai, s);
  return OrderedJson(nullptr);
}

// Each handler reads all its arguments before its first co_await, so `a` is never read after the
// coroutine suspends. `ai` and `events` are captured by reference and must outlive the handlers.
void register_ai_commands(Dispatcher& d, EventSink& events, AiState& ai) {
  d.add_async("ai_chat", [&ai](const Args& a) -> asio::awaitable<Answer> {
    std::string base_url = a.text("baseUrl");
    std::string api_key = a.text("apiKey");
    std::string model = a.text("model");
    auto messages = a.record<std::vector<AiMessage>>("messages", read_ai_messages);
    co_return co_await ai_chat(ai, std::move(base_url), std::move(api_key), std::move(model),
                               std::move(messages));
  });
  d.add_async("ai_test", [&ai](const Args& a) -> asio::awaitable<Answer> {
    std::string base_url = a.text("baseUrl");
    std::string api_key = a.text("apiKey");
    std::string model = a.text("model");
    co_return co_await ai_test(ai, std::move(base_url), std::move(api_key), std::move(model));
  });
  // This one is not awaited: it answers as soon as the stream has started, and the reply arrives
  // as events.
  d.add_async("ai_chat_stream", [&events, &ai](const Args& a) -> asio::awaitable<Answer> {
    std::string request_id = a.text("requestId");
    std::string base_url = a.text("baseUrl");
    std::string api_key = a.text("apiKey");
    std::string model = a.text("model");
    auto messages = a.record<std::vector<AiMessage>>("messages", read_ai_messages);
    co_return ai_chat_stream(events, ai, std::move(request_id), std::move(base_url),
                             std::move(api_key), std::move(model), std::move(messages));
  });
  d.add_sync("ai_cancel_stream",
             [&ai](const Args& a) -> Answer { return ai_cancel_stream(ai, a.text("requestId")); });
}

}  // namespace mk

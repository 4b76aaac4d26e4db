/*
 * Sends one non-streaming chat request through the HTTP loop and turns the whole reply into a
 * command answer. fetch_whole bridges the loop's callbacks to a coroutine. WholeBodyTransfer
 * collects the body on the loop thread, and its done callback resumes the awaiting coroutine with
 * the status and decoded text, or an error. successful_body maps a non-success status to its error
 * text. ai_chat and ai_test check their arguments before any request is sent.
 */
#include "ai/one_shot.hpp"

#include <functional>

#include "ai/body_text.hpp"
#include "ai/chat_transfer.hpp"
#include "ai/endpoint.hpp"
#include "ai/request_checks.hpp"
#include "lib/async_mutex.hpp"
#include "lib/white_space.hpp"

namespace mk {

namespace {

// The most of a successful answer that is read.
constexpr size_t kMaxReplyBody = 16 << 20;

struct WholeReply {
  uint16_t status = 0;
  std::string text;  // decoded by the content type's charset
};

// Reads the whole body (before the status is looked at), then hands over the outcome.
class WholeBodyTransfer : public ChatTransfer {
 public:
  std::function<void(Result<WholeReply>)> done;

  bool on_body(std::string_view chunk) override {
    // The status is known once body bytes arrive. A successful reply is kept up to the 16 MiB cap;
    // any other reply is kept only up to kErrorBodyKeep bytes.
    if (is_success_status(status())) {
      if (body_.size() + chunk.size() > kMaxReplyBody) {
        too_large_ = true;
        // Returning false stops the transfer. on_end then sees too_large_ and reports the size
        // instead of the write error.
        return false;
      }
      body_.append(chunk);
    } else {
      // The room left is kErrorBodyKeep minus what is held, clamped at zero. With 10 bytes of
      // room, a 30-byte chunk keeps 10; once the buffer is full, nothing more is appended but the
      // transfer goes on.
      body_.append(chunk.substr(0, kErrorBodyKeep - std::min(kErrorBodyKeep, body_.size())));
    }
    return true;
  }

  void on_end(CURLcode code) override {
    if (too_large_) {
      done(err("Response body larger than 16 MiB"));
    } else if (code != CURLE_OK) {
      done(err(error_text(code)));
    } else {
      done(WholeReply{status(), decode_body_text(body_, content_type())});
    }
  }

  void on_abandon() override { done(err("HTTP client stopped")); }

 private:
  std::string body_;
  bool too_large_ = false;
};

asio::awaitable<Result<WholeReply>> fetch_whole(HttpLoop& loop, ChatRequest request) {
  auto t = std::make_shared<WholeBodyTransfer>();
  if (Status st = t->prepare(std::move(request)); !st) co_return failure_of(st);
  // async_initiate runs this lambda before suspending, while loop and t are still in scope. done
  // is set before start because the loop thread may end the transfer at once.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<WholeReply>)>(
      [&loop, &t](auto handler) {
        t->done = detail::resumer<Result<WholeReply>>(std::move(handler));
        loop.start(t);
      },
      asio::use_awaitable);
}

// Posts the request and answers the body text of a successful status; otherwise the client's
// error text or "HTTP {status}: {body}".
asio::awaitable<Result<std::string>> successful_body(HttpLoop& loop, std::string url,
                                                     std::string api_key, const AiChatRequest& body,
                                                     std::chrono::milliseconds limit) {
  // A named request (GCC 12 temporaries: lib/runtime.hpp).
  ChatRequest request{std::move(url), std::move(api_key), to_json_text(body), false, limit};
  Result<WholeReply> reply = co_await fetch_whole(loop, std::move(request));
  if (!reply) co_return failure_of(reply);
  if (!is_success_status(reply->status)) {
    co_return err(status_error_text(reply->status, reply->text));
  }
  co_return std::move(reply->text);
}

}  // namespace

asio::awaitable<Answer> ai_chat(AiState& ai, std::string base_url, std::string api_key,
                                std::string model, std::vector<AiMessage> messages) {
  Result<std::string> url = check_chat_request(base_url, api_key, model, &messages);
  if (!url) co_return failure_of(url);
  AiChatRequest body{std::move(model), std::move(messages), std::nullopt};
  Result<std::string> text = co_await successful_body(ai.loop, std::move(url).value(),
                                                      std::move(api_key), body, ai.limits.chat);
  if (!text) co_return failure_of(text);
  Result<AiChatResponse> response = read_ai_chat_response(*text);
  if (!response) co_return err("Invalid response: " + response.error());
  std::string content;
  // No choices, or a null content, leaves content empty. The next check turns that, like
  // white-space-only content, into "Empty AI response".
  if (!response->choices.empty() && response->choices[0].message.content) {
    content = std::move(*response->choices[0].message.content);
  }
  if (trim_white_space(content).empty()) co_return err("Empty AI response");
  co_return OrderedJson(std::move(content));
}

asio::awaitable<Answer> ai_test(AiState& ai, std::string base_url, std::string api_key,
                                std::string model) {
  Result<std::string> url = check_chat_request(base_url, api_key, model, nullptr);
  if (!url) co_return failure_of(url);
  // ai_test sends a fixed one-message prompt with 8 as the third field and ignores the reply text:
  // any successful status answers "ok".
  AiChatRequest body{std::move(model), {AiMessage{"user", "ping"}}, 8};
  Result<std::string> text = co_await successful_body(ai.loop, std::move(url).value(),
                                                      std::move(api_key), body, ai.limits.test);
  if (!text) co_return failure_of(text);
  co_return OrderedJson("ok");
}

}  // namespace mk

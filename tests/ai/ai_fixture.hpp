#pragma once
// The AI commands on their own dispatcher with a headless app, and helpers for scripted answers.
#include <string>
#include <vector>

#include "ai/ai_commands.hpp"
#include "lib/runtime.hpp"
#include "support/headless_app.hpp"
#include "support/scripted_http_server.hpp"

namespace mk::test {

struct AiFixture {
  HeadlessApp app;
  AiState ai;
  Dispatcher d{Runtime::get()};

  explicit AiFixture(AiLimits limits = {}) : ai(limits) { register_ai_commands(d, app, ai); }

  // The answer as text: a JSON string's value, other JSON as its text, or the error text.
  std::string answer(std::string_view command, Json args) {
    Result<Json> r = d.call(command, std::move(args));
    if (!r.ok()) return "error: " + r.error();
    return r->is_string() ? r->get<std::string>() : to_text(*r);
  }

  // The events of one stream, in order.
  std::vector<RecordedEvent> stream_events(const std::string& id) const {
    std::vector<RecordedEvent> out;
    for (auto& e : app.events()) {
      for (const char* prefix : {"ai_stream_delta_", "ai_stream_done_", "ai_stream_error_"}) {
        if (e.name == prefix + id) out.push_back(e);
      }
    }
    return out;
  }

  // A stream leaves the registry right after its final event: waits for that.
  bool wait_no_streams(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (ai.streams.size() != 0 || ai.loop.active() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Waits for the stream's done or error event.
  std::optional<RecordedEvent> wait_end(
      const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return app.wait_event(
        [&](const RecordedEvent& e) {
          return e.name == "ai_stream_done_" + id || e.name == "ai_stream_error_" + id;
        },
        limit);
  }
};

inline Json one_message() {
  return Json::array({Json{{"role", "user"}, {"content", "hi"}}});
}

inline Json chat_args(const std::string& base_url, Json messages = one_message()) {
  return Json{{"baseUrl", base_url}, {"apiKey", "sk-test"}, {"model", "m"}, {"messages", messages}};
}

inline Json stream_args(const std::string& id, const std::string& base_url,
                        Json messages = one_message()) {
  Json a = chat_args(base_url, std::move(messages));
  a["requestId"] = id;
  return a;
}

// One event-stream data line carrying a chunk with one delta.
inline std::string delta_line(const std::string& content) {
  return "data: " +
         to_text(Json{{"choices", Json::array({Json{{"delta", {{"content", content}}}}})}}) +
         "\n\n";
}

// "[delta:a, delta:b, done]" for a stream's events.
inline std::string describe(const std::vector<RecordedEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += ", ";
    if (e.name.starts_with("ai_stream_delta_")) {
      out += "delta:" + e.payload.get<std::string>();
    } else if (e.name.starts_with("ai_stream_done_")) {
      out += e.payload.is_null() ? "done" : "done:" + to_text(e.payload);
    } else {
      out += "error:" + (e.payload.is_string() ? e.payload.get<std::string>() : to_text(e.payload));
    }
  }
  return out;
}

}  // namespace mk::test

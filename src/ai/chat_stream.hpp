#pragma once
// Streamed chat: a request whose event-stream answer reaches the page piece by piece as
// "ai_stream_delta_{id}" events, followed by exactly one "ai_stream_done_{id}" or
// "ai_stream_error_{id}", unless it is cancelled, after which nothing more is sent.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ai/chat_transfer.hpp"
#include "ai/sse_lines.hpp"
#include "lib/events.hpp"
#include "lib/utf8_stream.hpp"

namespace mk {

class StreamRegistry;

class ChatStream : public ChatTransfer {
 public:
  ChatStream(EventSink& events, StreamRegistry& registry, std::string request_id);

  // From any thread: no event is sent once this returns. The caller then cancels the transfer.
  void mark_cancelled();

  bool on_body(std::string_view chunk) override;
  void on_end(CURLcode code) override;

  const std::string& request_id() const { return id_; }

  // The longest unfinished line kept (an endpoint sending more without a line feed fails).
  static constexpr size_t kMaxLine = 8 << 20;

 private:
  void emit(const std::string& name, Json payload);
  // The final event, then the registry entry goes (only if it is still this stream's).
  void finish(const std::string& name, Json payload);
  // Handles one data value; false at the end marker.
  bool handle_value(const std::string& value);

  EventSink& events_;
  StreamRegistry& registry_;
  const std::string id_;
  const std::string delta_name_, done_name_, error_name_;
  std::mutex emit_mu_;
  bool cancelled_ = false;  // under emit_mu_
  // Loop thread only.
  bool finished_ = false;
  uint16_t status_ = 0;
  std::string error_body_;  // an unsuccessful answer's first bytes
  Utf8Stream utf8_;
  SseLines lines_;
};

// Running streams by request id, behind one mutex held for one insertion (with the start of the
// stream) or one removal.
class StreamRegistry {
 public:
  // Inserts `s` under `id` and runs `start` under the same lock holding, so the stream's own
  // removal always comes after it. Answers the stream it replaced under that id, if any.
  template <class Start>
  std::shared_ptr<ChatStream> insert(const std::string& id, std::shared_ptr<ChatStream> s,
                                     Start&& start) {
    std::lock_guard lock(mu_);
    std::shared_ptr<ChatStream>& slot = map_[id];
    std::shared_ptr<ChatStream> old = std::move(slot);
    slot = std::move(s);
    start();
    return old;
  }
  // Removes and answers the entry under `id`.
  std::shared_ptr<ChatStream> take(const std::string& id);
  // Removes the entry under `id` only while it is `owner`.
  void release(const std::string& id, const ChatStream* owner);
  bool contains(const std::string& id) const;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<ChatStream>> map_;
};

}  // namespace mk

/*
 * Runs one streamed chat request and keeps the registry of running streams. The loop thread passes
 * body chunks to on_body, which decodes UTF-8 across chunk boundaries, splits event-stream lines
 * and emits a delta event for each non-empty content. The end marker, or on_end, sends the single
 * final event through finish, which then releases the registry entry only if the entry still
 * belongs to this stream. emit and mark_cancelled share emit_mu_, which orders a cancel from
 * another thread against emission. StreamRegistry takes its mutex once per operation.
 */
#include "ai/chat_stream.hpp"

#include "ai/body_text.hpp"
#include "ai/chat_records.hpp"
#include "ai/endpoint.hpp"

namespace mk {

ChatStream::ChatStream(EventSink& events, StreamRegistry& registry, std::string request_id)
    : events_(events),
      registry_(registry),
      id_(std::move(request_id)),
      delta_name_("ai_stream_delta_" + id_),
      done_name_("ai_stream_done_" + id_),
      error_name_("ai_stream_error_" + id_) {}

void ChatStream::mark_cancelled() {
  std::lock_guard lock(emit_mu_);
  cancelled_ = true;
}

void ChatStream::emit(const std::string& name, Json payload) {
  // Held while the event is queued, so a cancel that has returned has seen the last one.
  std::lock_guard lock(emit_mu_);
  if (!cancelled_) events_.emit(name, std::move(payload));
}

void ChatStream::finish(const std::string& name, Json payload) {
  // finished_ is set first, so any later on_body or on_end returns at once. The entry is released
  // only after the event has gone out.
  finished_ = true;
  emit(name, std::move(payload));
  registry_.release(id_, this);
}

bool ChatStream::handle_value(const std::string& value) {
  if (value == "[DONE]") return false;
  if (value.empty()) return true;
  Result<AiStreamChatResponse> chunk = read_ai_stream_chat_response(value);
  if (!chunk) return true;  // not a chunk we can read: skipped
  for (const AiStreamChatChoice& c : chunk->choices) {
    if (c.delta && c.delta->content && !c.delta->content->empty()) {
      emit(delta_name_, Json(*c.delta->content));
    }
  }
  return true;
}

bool ChatStream::on_body(std::string_view chunk) {
  if (finished_) return false;
  // The status is read at the first chunk, by which time the head has arrived, and is then kept.
  if (status_ == 0) status_ = status();
  if (!is_success_status(status_)) {
    // Only the first 2000 bytes of the text are reported; keep a margin for other charsets.
    size_t room = kErrorBodyKeep - std::min(kErrorBodyKeep, error_body_.size());
    // Once 70000 bytes are kept, min gives 65536 and room becomes 0, so further chunks add nothing
    // but are still accepted.
    error_body_.append(chunk.substr(0, room));
    return true;
  }
  for (const std::string& value : lines_.push(utf8_.decode(chunk))) {
    if (!handle_value(value)) {
      finish(done_name_, Json(nullptr));
      return false;
    }
  }
  if (lines_.pending() > kMaxLine) {
    finish(error_name_, Json("Event-stream line longer than 8 MiB"));
    return false;
  }
  return true;
}

void ChatStream::on_end(CURLcode code) {
  if (finished_) return;
  // An unsuccessful status takes precedence over the transfer's code. The kept body is decoded and
  // reported only when the transfer ended with CURLE_OK.
  uint16_t st = status_ ? status_ : status();
  if (st != 0 && !is_success_status(st)) {
    std::string text = code == CURLE_OK ? decode_body_text(error_body_, content_type()) : "";
    finish(error_name_, Json(status_error_text(st, text)));
  } else if (code != CURLE_OK) {
    finish(error_name_, Json(error_text(code)));
  } else {
    finish(done_name_, Json(nullptr));  // an unfinished last line is dropped
  }
}

std::shared_ptr<ChatStream> StreamRegistry::take(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = map_.find(id);
  if (it == map_.end()) return nullptr;
  std::shared_ptr<ChatStream> s = std::move(it->second);
  map_.erase(it);
  return s;
}

void StreamRegistry::release(const std::string& id, const ChatStream* owner) {
  std::lock_guard lock(mu_);
  auto it = map_.find(id);
  // The owner check keeps a finished stream from removing a newer stream inserted under the same
  // id.
  if (it != map_.end() && it->second.get() == owner) map_.erase(it);
}

bool StreamRegistry::contains(const std::string& id) const {
  std::lock_guard lock(mu_);
  return map_.count(id) != 0;
}

size_t StreamRegistry::size() const {
  std::lock_guard lock(mu_);
  return map_.size();
}

}  // namespace mk

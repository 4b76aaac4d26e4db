#include "pty/pty_output.hpp"

#include "pty/resize_echo.hpp"

namespace mk {

namespace {

// Runs `then` while `generation` is the one stored under `id`, under that one hold of the lock.
template <class F>
bool while_current(PtyGenerations& generations, const std::string& id, uint64_t generation,
                   F&& then) {
  auto g = generations.lock();
  if (!g) return false;
  auto it = (*g)->find(id);
  if (it == (*g)->end() || it->second != generation) return false;
  then();
  return true;
}

}  // namespace

bool is_current_pty_session(PtyGenerations& generations, const std::string& id,
                            uint64_t generation) {
  return while_current(generations, id, generation, [] {});
}

PtyOutput::PtyOutput(EventSink& app, std::string id, std::shared_ptr<PtyGenerations> generations,
                     std::shared_ptr<PtyResizeTimes> resize_times, uint64_t generation)
    : app_(app),
      id_(std::move(id)),
      data_event_("pty_data_" + id_),
      generations_(std::move(generations)),
      resize_times_(std::move(resize_times)),
      generation_(generation) {}

bool PtyOutput::resized_lately() {
  auto times = resize_times_->lock();
  if (!times) return false;
  auto it = (*times)->find(id_);
  return it != (*times)->end() && std::chrono::steady_clock::now() - it->second < kResizeEchoWindow;
}

bool PtyOutput::bytes(std::string_view chunk) {
  std::string text = utf8_.decode(chunk);
  if (!text.empty() && resized_lately()) {
    std::string_view rest = strip_resize_echo(text);
    if (rest.size() != text.size()) text.erase(0, text.size() - rest.size());
  }
  return while_current(*generations_, id_, generation_, [&] {
    if (!text.empty()) app_.emit(data_event_, Json(std::move(text)));
  });
}

void PtyOutput::closed() {
  while_current(*generations_, id_, generation_,
                [&] { app_.emit("pty_close_" + id_, Json(nullptr)); });
}

}  // namespace mk

/*
 * Builds the TerminalOutput for one local terminal from two hooks. while_current checks the
 * session's generation and runs the send under that same hold of the lock, so a session replaced
 * by a newer start under the same id sends nothing. filter strips the resize echo only when this
 * id had a successful resize within kResizeEchoWindow.
 */
#include "pty/pty_output.hpp"

#include "pty/resize_echo.hpp"

namespace mk {

namespace {

// Runs `then` while `generation` is the one stored under `id`, under that one hold of the lock.
template <class F>
bool while_current(PtyGenerations& generations, const std::string& id, uint64_t generation,
                   F&& then) {
  auto g = generations.lock();
  // A poisoned lock counts as not current, so nothing is sent.
  if (!g) return false;
  auto it = (*g)->find(id);
  if (it == (*g)->end() || it->second != generation) return false;
  then();
  return true;
}

bool resized_lately(PtyResizeTimes& resize_times, const std::string& id) {
  auto times = resize_times.lock();
  if (!times) return false;
  auto it = (*times)->find(id);
  // No recorded resize, or one older than the window, leaves the text untouched.
  return it != (*times)->end() && std::chrono::steady_clock::now() - it->second < kResizeEchoWindow;
}

}  // namespace

bool is_current_pty_session(PtyGenerations& generations, const std::string& id,
                            uint64_t generation) {
  return while_current(generations, id, generation, [] {});
}

TerminalOutput pty_output(EventSink& app, const std::string& id,
                          std::shared_ptr<PtyGenerations> generations,
                          std::shared_ptr<PtyResizeTimes> resize_times, uint64_t generation) {
  TerminalOutput::Hooks hooks;
  hooks.while_current = [generations, id, generation](const std::function<void()>& send) {
    return while_current(*generations, id, generation, send);
  };
  hooks.filter = [resize_times, id](std::string& text) {
    if (!resized_lately(*resize_times, id)) return;
    std::string_view rest = strip_resize_echo(text);
    // strip_resize_echo returns a suffix of text; erasing the difference in length from the front
    // keeps just that suffix.
    text.erase(0, text.size() - rest.size());
  };
  return TerminalOutput(app, "pty", id, Utf8Stream(InvalidBytes::Latin1, Utf8Stream::Tail::Drop),
                        std::move(hooks));
}

}  // namespace mk

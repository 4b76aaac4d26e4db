#pragma once
// What a local terminal's thread does with the output it reads: bytes become text (a character
// split between two reads arrives whole; an invalid byte b becomes U+00bb), the prompt-redraw
// artefact is taken off text that arrives within kResizeEchoWindow of a resize, and the text
// goes out as "pty_data_" + id. When the thread stops, "pty_close_" + id (payload null) goes out
// once. Only while the thread's generation is still the id's current one: the check and the
// event happen under one hold of the generations lock, so once a newer start has taken the id,
// nothing more of this terminal reaches it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/events.hpp"
#include "lib/utf8_stream.hpp"
#include "pty/pty_state.hpp"

namespace mk {

// The generation stored under `id` is `generation` (a poisoned lock or no entry: no).
bool is_current_pty_session(PtyGenerations& generations, const std::string& id,
                            uint64_t generation);

class PtyOutput {
 public:
  PtyOutput(EventSink& app, std::string id, std::shared_ptr<PtyGenerations> generations,
            std::shared_ptr<PtyResizeTimes> resize_times, uint64_t generation);

  // One read's bytes. False when the terminal is stale: the thread stops without a close event.
  bool bytes(std::string_view chunk);
  // The thread stops: the close event when still current.
  void closed();

 private:
  bool resized_lately();

  EventSink& app_;
  std::string id_;
  std::string data_event_;
  std::shared_ptr<PtyGenerations> generations_;
  std::shared_ptr<PtyResizeTimes> resize_times_;
  uint64_t generation_;
  Utf8Stream utf8_{InvalidBytes::Latin1, Utf8Stream::Tail::Drop};
};

}  // namespace mk

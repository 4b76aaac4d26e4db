#pragma once
// One terminal session's output toward the page, the same for an SSH shell and a local terminal:
// bytes become text (a character split between two reads arrives whole; ill-formed bytes are
// replaced by the session's own rule), the text goes out as the terminal output stream
// "<kind>_data_<id>" (paced by the page: see EventSink::emit_output), and the end as one
// "<kind>_close_<id>" carrying its reason. A session sends only while it is still the one its id
// names: the session's hook decides that and sends under the same hold of its lock, so once a
// newer session has the id, nothing more of the old one reaches it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "lib/events.hpp"
#include "lib/utf8_stream.hpp"

namespace mk {

class TerminalOutput {
 public:
  struct Hooks {
    // Runs `send` while the session is still current and answers whether it is.
    std::function<bool(const std::function<void()>& send)> while_current;
    // At the end, before the close event: lets go of the session's own registry entry while it
    // is still the same generation. Empty: the entry stays.
    std::function<void()> release;
    // Changes decoded text before it goes out (may empty it). Empty: none.
    std::function<void(std::string&)> filter;
  };

  // `kind` names the events ("ssh", "pty"); `decoder` carries the session's decoding rule.
  TerminalOutput(EventSink& app, std::string_view kind, std::string id, Utf8Stream decoder,
                 Hooks hooks);

  const std::string& data_event() const { return data_event_; }

  // The most text one data event carries from a paced reader: small beside the smallest window
  // a page asks (a slow terminal's), since a piece goes out whenever its listener has any room.
  static constexpr size_t kPiece = 16 * 1024;

  // One read's bytes: their text goes out at once (nothing when there is none yet). False, with
  // nothing sent, once the session is no longer current. For a reader whose reads are small and
  // that waits for room itself (when_room).
  bool feed(std::string_view bytes) { return send(text(bytes)); }
  // One read's bytes for a reader that is a coroutine: the text goes out in pieces of at most
  // kPiece bytes (whole characters), each once the page has room for it. `bytes` must stay
  // until this ends.
  asio::awaitable<bool> paced_feed(std::string_view bytes);
  // Runs `then` once the page has room for more of this output (at once on this thread when it
  // has; else later on another thread).
  void when_room(std::function<void()> then) {
    app_.when_output_room(data_event_, std::move(then));
  }
  // The end, once: what the decoder still holds (as its rule says), the release, then the close
  // event with `reason` while the session is current (none of it waits for room). Later calls
  // do nothing.
  void close(Json reason);

 private:
  // The text of one read's bytes (the decoder keeps a character not yet complete), then one
  // piece of it out.
  std::string text(std::string_view bytes);
  bool send(std::string piece);

  EventSink& app_;
  std::string data_event_;
  std::string close_event_;
  Utf8Stream decoder_;
  Hooks hooks_;
  bool closed_ = false;
};

}  // namespace mk

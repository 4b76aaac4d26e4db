#include "lib/terminal_output.hpp"

namespace mk {

TerminalOutput::TerminalOutput(EventSink& app, std::string_view kind, std::string id,
                               Utf8Stream decoder, Hooks hooks)
    : app_(app),
      data_event_(std::string(kind) + "_data_" + id),
      close_event_(std::string(kind) + "_close_" + id),
      decoder_(decoder),
      hooks_(std::move(hooks)) {}

std::string TerminalOutput::text(std::string_view bytes) {
  std::string text = decoder_.decode(bytes);
  if (!text.empty() && hooks_.filter) hooks_.filter(text);
  return text;
}

bool TerminalOutput::send(std::string piece) {
  return hooks_.while_current([&] {
    if (!piece.empty()) app_.emit_output(data_event_, std::move(piece));
  });
}

namespace {

// The length of the longest prefix of `text` (valid UTF-8) within `limit` bytes that ends on a
// character boundary.
size_t utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n > 0 ? n : limit;
}

}  // namespace

asio::awaitable<bool> TerminalOutput::paced_feed(std::string_view bytes) {
  const std::string all = text(bytes);
  // In pieces: the page's budget is kept closely, and the first piece is on its way while the
  // next waits.
  for (std::string_view rest = all; !rest.empty();) {
    const size_t n = utf8_prefix(rest, kPiece);
    if (!hooks_.while_current([] {})) co_return false;  // a stale session waits for nothing
    co_await app_.output_room(data_event_);
    if (!send(std::string(rest.substr(0, n)))) co_return false;
    rest.remove_prefix(n);
  }
  co_return hooks_.while_current([] {});
}

void TerminalOutput::close(Json reason) {
  if (closed_) return;
  closed_ = true;
  std::string rest = decoder_.finish();
  if (!rest.empty() && hooks_.filter) hooks_.filter(rest);
  send(std::move(rest));
  if (hooks_.release) hooks_.release();
  hooks_.while_current([&] { app_.emit(close_event_, std::move(reason)); });
}

}  // namespace mk

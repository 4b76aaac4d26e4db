#include "ssh/session/shell_reader.hpp"

#include <deque>

namespace mk {

std::string ShellOutput::feed(const ChannelMsg& m, std::optional<std::string>& reason) {
  using K = ChannelMsg::Kind;
  switch (m.kind) {
    case K::Data:
    case K::ExtData:
      return utf8_.decode(m.bytes);
    case K::Eof:
      reason = "eof";
      break;
    case K::Close:
      reason = "close";
      break;
    case K::ExitStatus:
      reason = "exit_status:" + std::to_string(m.status);
      break;
    case K::EndOfStream:
      reason = "disconnected";
      break;
    case K::ExitSignal:
      return {};
  }
  return utf8_.finish();
}

namespace {

// The most output one event carries from the reader.
constexpr size_t kOutputPiece = 64 * 1024;

// The length of the longest prefix of `text` (valid UTF-8) within `limit` bytes that ends on a
// character boundary.
size_t utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n > 0 ? n : limit;
}

}  // namespace

asio::awaitable<void> channel_reader_task(AppHandle& app, std::string id,
                                          std::shared_ptr<ChannelInbox> rx,
                                          std::shared_ptr<SessionMap> sessions,
                                          uint64_t generation) {
  const std::string data_event = "ssh_data_" + id;
  ShellOutput output;
  std::optional<std::string> reason;
  std::deque<ChannelMsg> batch;
  while (!reason) {
    batch.clear();
    if (!co_await rx->next(batch)) {
      reason = "disconnected";
      break;
    }
    for (const ChannelMsg& m : batch) {
      const std::string text = output.feed(m, reason);
      // In pieces: the page's budget is kept closely, and the first piece is on its way while
      // the next waits. While the page is behind, the inbox fills and the channel stops being
      // read: the server is then held back by its SSH window.
      for (std::string_view rest = text; !rest.empty();) {
        const size_t n = utf8_prefix(rest, kOutputPiece);
        co_await app.output_room(data_event);
        app.emit_output(data_event, std::string(rest.substr(0, n)));
        rest.remove_prefix(n);
      }
      if (reason) break;
    }
  }
  batch.clear();
  rx.reset();
  sessions->take_if(id, [&](const SshSessionRef& s) { return s->generation == generation; });
  app.emit("ssh_close_" + id, Json(*reason));
}

}  // namespace mk

#pragma once
// The shell channel's reader: output becomes "ssh_data_" + id events (terminal output, paced by
// the page: the reader waits while the page is too far behind); the first ending message ends it
// with one "ssh_close_" + id event carrying the reason.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "lib/app_handle.hpp"
#include "lib/utf8_stream.hpp"
#include "ssh/session/channel_inbox.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// Turns channel messages into output text and the close reason. A character split between two
// messages is kept whole; what is left incomplete at the end becomes U+FFFD.
class ShellOutput {
 public:
  // Text to send for this message (may be empty), and sets `reason` when the message ends the
  // reading: "eof", "close", "exit_status:N" or "disconnected".
  std::string feed(const ChannelMsg& m, std::optional<std::string>& reason);

 private:
  Utf8Stream utf8_;
};

// Reads until the first ending message, then removes the session under `id` from `sessions`
// when it still carries `generation`, and only then sends "ssh_close_" + id.
asio::awaitable<void> channel_reader_task(AppHandle& app, std::string id,
                                          std::shared_ptr<ChannelInbox> rx,
                                          std::shared_ptr<SessionMap> sessions,
                                          uint64_t generation);

}  // namespace mk

#pragma once
// One open local terminal as a terminal session: input is queued on its PtyDevice for the
// terminal's thread to write, a size change goes to the terminal at once (and its time is kept
// for the resize-echo rule), and close() hangs it up and ends its shell. Released without
// close() (a start that lost a race, a late failure), the terminal is hung up and its shell
// reaped in the background; no kill is sent.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/guarded.hpp"
#include "lib/page_scope.hpp"
#include "lib/terminal_session.hpp"
#include "pty/pty_child.hpp"
#include "pty/pty_device.hpp"

namespace mk {

// The target of the subsystem's log events.
inline constexpr std::string_view kPtyLogTarget = "mirelkovan_lib::pty";

using PtyResizeTimes =
    Guarded<std::unordered_map<std::string, std::chrono::steady_clock::time_point>>;

class PtySession final : public TerminalSession {
 public:
  PtySession(std::string id, std::shared_ptr<PtyDevice> master, PtyChild child,
             std::shared_ptr<PtyResizeTimes> resize_times)
      : id_(std::move(id)),
        master_(std::move(master)),
        child_(std::move(child)),
        resize_times_(std::move(resize_times)) {}
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession() override { master_->hang_up(); }

  // Neither waits (input is queued, the size is set with one call), so the commands call these
  // at once on the main thread; the coroutine forms do the same.
  Status write_now(std::string_view data) { return master_->write(data); }
  Status resize_now(uint16_t cols, uint16_t rows);
  asio::awaitable<Status> write(std::string data) override { co_return write_now(data); }
  asio::awaitable<Status> resize(uint16_t cols, uint16_t rows) override {
    co_return resize_now(cols, rows);
  }
  // Hangs the terminal up at once, then ends its shell on the blocking pool (at most about a
  // second of waiting; one that does not end by then is reaped in the background).
  asio::awaitable<void> close() override;

  // The page whose call started the terminal (none: headless); it ends with that page. Set
  // before the terminal enters the map.
  PageRef owner;

 private:
  std::string id_;
  std::shared_ptr<PtyDevice> master_;  // size, input, close
  PtyChild child_;
  std::shared_ptr<PtyResizeTimes> resize_times_;
};

}  // namespace mk

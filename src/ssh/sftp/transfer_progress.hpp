#pragma once
// The "sftp_transfer_progress" event and the names it shows.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/events.hpp"

namespace mk {

inline constexpr const char* kTransferProgressEvent = "sftp_transfer_progress";

// The last component of a path where "/" and "\" both separate components: trailing separators
// and "." components are ignored, a drive ("C:") or share ("\\server\share") prefix is no
// component. None for an empty path, a root or prefix alone, or one ending in "..", and none
// when the component is not valid UTF-8.
std::optional<std::string> last_path_component(std::string_view path);

struct TransferProgress {
  std::string session_id;
  std::string type;  // "download" or "upload"
  std::string file_name;
  uint64_t transferred = 0;
  uint64_t total = 0;
  bool done = false;
  bool folder = false;                  // directory transfers only
  std::optional<uint64_t> total_files;  // first event of a directory upload only
};

// At most one progress event per interval for one transfer: due() says whether an event may go
// now (the first one always may) and counts it as sent. The final event is sent regardless.
class ProgressPacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressPacer(Clock::duration every = std::chrono::milliseconds(100)) : every_(every) {}
  bool due(Clock::time_point now = Clock::now()) {
    if (sent_ && now - *sent_ < every_) return false;
    sent_ = now;
    return true;
  }

 private:
  Clock::duration every_;
  std::optional<Clock::time_point> sent_;
};

// Sends the event to every window (keys in ascending byte order); a failed send is ignored.
void emit_progress(EventSink& sink, const TransferProgress& p);

}  // namespace mk

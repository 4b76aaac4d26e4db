#pragma once
// One document shown in a window, as the back end sees the calls it makes. What a page opens for
// itself (a local terminal, an SSH session it connects under an id of its own, with its shell,
// SFTP use and forwards, a host-key question) is owned by it: the window host ends the scope when
// the page goes (a new document in its window, its web process gone, the window closed) and the
// owners then close what the page opened, so nothing keeps running where no page can reach it.
// What every window shares (the on-demand session of a host id and its forwards) is the app's,
// not a page's. Calls made without a window (tests, benchmarks) have no scope.
#include <atomic>
#include <memory>

namespace mk {

class PageScope {
 public:
  // Ended before the owners look for what the page started: whatever registers after that look
  // finds it ended and closes itself.
  void end() { ended_.store(true); }
  bool ended() const { return ended_.load(); }

 private:
  std::atomic<bool> ended_{false};
};

using PageRef = std::shared_ptr<PageScope>;

// Whether `owner` is a page that has gone (a headless owner never goes).
inline bool page_gone(const PageRef& owner) {
  return owner && owner->ended();
}

}  // namespace mk

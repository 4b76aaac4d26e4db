/*
 * Records delivered events into a full history and a queue of not-yet-matched events under one
 * mutex, waking waiters through a condition variable. An optional watch filters events before they
 * are stored. wait_event removes the first queued match, and wait_text builds on it by joining
 * string payloads until a needle appears.
 */
#include "support/headless_app.hpp"

namespace mk::test {

void HeadlessApp::set_watch(std::function<bool(const std::string&, const Json&)> watch) {
  std::lock_guard lock(mu_);
  watch_ =
      watch
          ? std::make_shared<std::function<bool(const std::string&, const Json&)>>(std::move(watch))
          : nullptr;
}

void HeadlessApp::deliver(std::string name, Json payload) {
  std::shared_ptr<std::function<bool(const std::string&, const Json&)>> watch;
  {
    std::lock_guard lock(mu_);
    // The watch is copied out under the lock and run unlocked, so it can be slow or call set_watch
    // without deadlocking.
    watch = watch_;
  }
  if (watch && !(*watch)(name, payload)) return;
  {
    std::lock_guard lock(mu_);
    all_.push_back({name, payload});
    unmatched_.push_back({std::move(name), std::move(payload)});
  }
  cv_.notify_all();
}

std::optional<RecordedEvent> HeadlessApp::wait_event(
    const std::function<bool(const RecordedEvent&)>& pred, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (auto it = unmatched_.begin(); it != unmatched_.end(); ++it) {
      if (pred(*it)) {
        RecordedEvent e = std::move(*it);
        unmatched_.erase(it);
        return e;
      }
    }
    // Every wake-up, spurious or not, rescans the whole queue; only the shared deadline ends the
    // wait.
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<RecordedEvent> HeadlessApp::wait_event(const std::string& name,
                                                     std::chrono::milliseconds limit) {
  return wait_event([&](const RecordedEvent& e) { return e.name == name; }, limit);
}

std::string HeadlessApp::wait_text(const std::string& name, const std::string& needle,
                                   std::chrono::milliseconds limit) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Each wait gets only what is left of one overall limit, so a stream of small events cannot
    // stretch the total past it.
    if (left.count() <= 0) break;
    auto e = wait_event(name, left);
    if (!e) break;
    if (e->payload.is_string()) text += e->payload.get<std::string>();
  }
  return text;
}

std::vector<RecordedEvent> HeadlessApp::events() const {
  std::lock_guard lock(mu_);
  return all_;
}

std::vector<std::string> HeadlessApp::windows() const {
  std::lock_guard lock(mu_);
  return windows_;
}

}  // namespace mk::test

/*
 * Keeps a mutex-guarded map from event name to its listeners in listen order. Ids come from a
 * counter that clear leaves untouched, so they stay unique across pages. of returns a copy, so
 * emitters can walk it after the lock is released.
 */
#include "platform/event_listeners.hpp"

#include <algorithm>

namespace mk {

int64_t EventListeners::listen(const std::string& event, int64_t handler) {
  std::lock_guard lock(mu_);
  const int64_t id = next_id_++;
  by_event_[event].push_back({id, handler});
  return id;
}

void EventListeners::unlisten(const std::string& event, int64_t id) {
  std::lock_guard lock(mu_);
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  std::erase_if(it->second, [&](const Listener& l) { return l.id == id; });
  if (it->second.empty()) by_event_.erase(it);
}

void EventListeners::clear() {
  std::lock_guard lock(mu_);
  by_event_.clear();
}

std::vector<EventListeners::Listener> EventListeners::of(const std::string& event) const {
  std::lock_guard lock(mu_);
  auto it = by_event_.find(event);
  return it == by_event_.end() ? std::vector<Listener>{} : it->second;
}

}  // namespace mk

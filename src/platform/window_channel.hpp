#pragma once
// The part of a window that other threads reach: its label, its page's event listeners and the
// FIFO of messages for its page.
#include <memory>
#include <string>

#include "platform/event_listeners.hpp"
#include "platform/outbox.hpp"

namespace mk {

struct WindowChannel {
  explicit WindowChannel(std::string l) : label(std::move(l)) {}
  const std::string label;
  EventListeners listeners;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
};

}  // namespace mk

#pragma once
// Events pushed from the back end to every window: a name and one JSON payload.
#include <string>
#include <string_view>

#include "lib/json.hpp"

namespace mk {

// Letters and digits (Unicode ones included), '-', '/', ':' and '_'; nothing else, and not empty.
bool valid_event_name(std::string_view name);

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Callable from any thread. An event whose name is not valid is dropped.
  void emit(std::string_view name, Json payload) {
    if (valid_event_name(name)) deliver(std::string(name), std::move(payload));
  }

 protected:
  virtual void deliver(std::string name, Json payload) = 0;
};

}  // namespace mk

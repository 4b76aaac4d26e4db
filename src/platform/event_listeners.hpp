#pragma once
// One window's event listeners: which page callback hears which event name. Written on the UI
// thread (listen, unlisten, a new page), read from any thread that emits an event.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mk {

class EventListeners {
 public:
  struct Listener {
    int64_t id;       // the listener id the page got from "plugin:event|listen"
    int64_t handler;  // the page's callback id
  };

  // Records a listener and answers its id (ids are never reused within the window).
  int64_t listen(const std::string& event, int64_t handler);
  void unlisten(const std::string& event, int64_t id);
  // A new page: none of the old page's listeners remains.
  void clear();
  std::vector<Listener> of(const std::string& event) const;

 private:
  mutable std::mutex mu_;
  int64_t next_id_ = 1;
  std::map<std::string, std::vector<Listener>, std::less<>> by_event_;
};

}  // namespace mk

#pragma once
// What commands may ask of the running application: events to every window and new windows.
#include <string>

#include "lib/events.hpp"
#include "lib/result.hpp"

namespace mk {

class AppHandle : public EventSink {
 public:
  // Builds and opens one window with this label on the app's page (title "Mirelkovan",
  // 1200 by 800); waits for the outcome. Callable from any thread but the UI thread.
  virtual Status build_app_window(const std::string& label) = 0;
};

}  // namespace mk

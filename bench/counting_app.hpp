#pragma once
// An application handle for benchmarks: its events go to an OutputCounter (arm, wait_marker,
// wait_first, bytes), which counts the text of one event name and keeps nothing else.
#include <string>

#include "lib/app_handle.hpp"
#include "support/output_counter.hpp"

namespace mk::bench {

class CountingApp : public AppHandle, public test::OutputCounter {
 public:
  Status build_app_window(const std::string&) override { return {}; }

 protected:
  void deliver(std::string name, Json payload) override { take(name, payload); }
};

}  // namespace mk::bench

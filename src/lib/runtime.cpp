#include "lib/runtime.hpp"

#include <algorithm>

namespace mk {

Runtime::Runtime() : work_(asio::make_work_guard(io_)), blocking_(64) {
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  blocking_.stop();
  blocking_.join();
}

Runtime& Runtime::get() {
  // Never destroyed: tasks may still run while the process exits.
  static Runtime* rt = new Runtime();
  return *rt;
}

}  // namespace mk

#pragma once
// The one async runtime: an io_context served by a few threads, plus a pool for blocking work.
#include <asio.hpp>

namespace mk {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  // For work that blocks a thread (DNS, file writes, waiting on a child process).
  asio::thread_pool& blocking() { return blocking_; }

  // The process-wide runtime, created on first use.
  static Runtime& get();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

// Temporaries and co_await under GCC 12 (Debian 12's compiler): GCC 12 destroys some temporaries
// of a co_await expression twice, which for a shared_ptr, a string or a std::function is a double
// free. Affected are the captures of a lambda temporary written inside the co_await (also the one
// that run_blocking below builds from its argument when the argument is a temporary) and a
// temporary argument of a coroutine call. So a callable or an argument with a non-trivial
// destructor is named before the co_await and moved in, or the lambda captures references only
// (where the awaiting frame outlives the work). The places that do this point here with
// "GCC 12 temporaries".
//
// Runs `fn` on the blocking pool and resumes the awaiting coroutine with its result. A plain
// function, not a coroutine: a coroutine taking the callable by value destroys it twice under
// GCC 12.
template <class F>
auto run_blocking(F fn) -> asio::awaitable<decltype(fn())> {
  using R = decltype(fn());
  return asio::co_spawn(
      Runtime::get().blocking(),
      [f = std::move(fn)]() mutable -> asio::awaitable<R> { co_return f(); }, asio::use_awaitable);
}

}  // namespace mk

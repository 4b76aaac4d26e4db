/*
 * Starts pairs of coroutines on the runtime executor that pass a counter back and forth through
 * two mailboxes, and returns one future per side holding how many values it received.
 */
#include "support/waiter_load.hpp"

#include <chrono>

#include "lib/mailbox.hpp"
#include "lib/runtime.hpp"

namespace mk::test {

namespace {

asio::awaitable<int> ping_pong_side(std::shared_ptr<Mailbox<int>> in,
                                    std::shared_ptr<Mailbox<int>> out, int trips, bool deadlines) {
  int got = 0;
  while (got < trips) {
    auto r = deadlines ? co_await in->recv_until(std::chrono::steady_clock::now() +
                                                 std::chrono::milliseconds(50))
                       : co_await in->recv();
    // A timeout only waits again, so a side ends short of trips only when its receive answers
    // neither a value nor a timeout.
    if (r.status == RecvStatus::Timeout) continue;
    if (r.status != RecvStatus::Value) break;
    ++got;
    out->push(got);
  }
  co_return got;
}

}  // namespace

std::vector<std::future<int>> start_mailbox_ping_pong(int pairs, int trips) {
  std::vector<std::future<int>> ends;
  auto ex = Runtime::get().executor();
  for (int p = 0; p < pairs; ++p) {
    auto a = Mailbox<int>::make(), b = Mailbox<int>::make();
    // In even pairs the first side uses deadlines, in odd pairs the second. Pushing 0 into a
    // starts the exchange.
    ends.push_back(asio::co_spawn(ex, ping_pong_side(a, b, trips, p % 2 == 0), asio::use_future));
    ends.push_back(asio::co_spawn(ex, ping_pong_side(b, a, trips, p % 2 == 1), asio::use_future));
    a->push(0);
  }
  return ends;
}

}  // namespace mk::test

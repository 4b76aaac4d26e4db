// The coroutine waiters (Mailbox, AsyncMutex) under threads that wake them at the very moment
// they start waiting. A waiter that still touched its coroutine's frame after publishing itself
// would read freed memory here (AddressSanitizer reports it).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "lib/async_mutex.hpp"
#include "lib/mailbox.hpp"
#include "lib/runtime.hpp"
#include "support/waiter_load.hpp"

namespace mk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class T>
T run(asio::awaitable<T> a) {
  return asio::co_spawn(Runtime::get().executor(), std::move(a), asio::use_future).get();
}

// Receives `count` values, each with a short deadline that a sender on another thread races;
// every value arrives exactly once, in order, whatever mix of timeouts and wake-ups happened.
asio::awaitable<int> receive_racing(std::shared_ptr<Mailbox<int>> box, int count) {
  int next = 0, timeouts = 0;
  while (next < count) {
    auto r = co_await box->recv_until(Clock::now() + std::chrono::microseconds(next % 7 * 20));
    if (r.status == RecvStatus::Timeout) {
      ++timeouts;
      continue;
    }
    if (r.status != RecvStatus::Value || *r.value != next) co_return -1;
    ++next;
  }
  co_return timeouts;
}

TEST(Waiters, MailboxDeadlinesRaceWakeUps) {
  constexpr int kValues = 20000;
  for (int round = 0; round < 3; ++round) {
    auto [tx, box] = make_mailbox<int>();
    std::thread sender([tx = tx] {
      for (int i = 0; i < kValues; ++i) {
        tx.send(i);
        if (i % 3 == 0) std::this_thread::yield();
      }
    });
    int timeouts = run(receive_racing(box, kValues));
    sender.join();
    EXPECT_GE(timeouts, 0) << "a value went missing or came out of order";
  }
}

// Every wait is woken just as it starts, half of them beside an armed deadline.
TEST(Waiters, MailboxPingPongWakesWaitsAsTheyStart) {
  constexpr int kTrips = 4000;
  for (auto& side : test::start_mailbox_ping_pong(12, kTrips)) {
    ASSERT_EQ(side.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(side.get(), kTrips);
  }
}

// Batches without deadlines (the shell reader's wait) against several senders; the mailbox
// closes when the last sender goes and the receiver then sees every value.
TEST(Waiters, MailboxBatchesFromManyThreadsThenClose) {
  constexpr int kThreads = 4, kEach = 20000;
  auto [tx, box] = make_mailbox<int>();
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([tx = tx] {
      for (int i = 0; i < kEach; ++i) tx.send(i);
    });
  }
  tx.reset();
  auto receive = [](std::shared_ptr<Mailbox<int>> b) -> asio::awaitable<long> {
    long n = 0;
    std::deque<int> batch;
    while (co_await b->recv_batch(batch)) {
      n += static_cast<long>(batch.size());
      batch.clear();
    }
    co_return n;
  };
  long received = run(receive(box));
  for (auto& s : senders) s.join();
  EXPECT_EQ(received, long{kThreads} * kEach);
}

// A deadline that passes with nothing sent times out, and a value sent later is still there.
TEST(Waiters, MailboxTimeoutThenValue) {
  auto [tx, box] = make_mailbox<int>();
  auto r = run(box->recv_until(Clock::now() + 20ms));
  EXPECT_EQ(r.status, RecvStatus::Timeout);
  tx.send(7);
  r = run(box->recv_until(Clock::now() + 5s));
  ASSERT_EQ(r.status, RecvStatus::Value);
  EXPECT_EQ(*r.value, 7);
  tx.reset();
  EXPECT_EQ(run(box->recv()).status, RecvStatus::Closed);
}

// Many coroutines on every runtime thread take one mutex in turn; the critical section is never
// entered twice at once and every locker gets through.
TEST(Waiters, AsyncMutexUnderContention) {
  constexpr int kTasks = 64, kRounds = 300;
  auto m = std::make_shared<AsyncMutex>();
  std::atomic<int> inside{0}, overlaps{0}, done{0};
  std::promise<void> all;
  for (int t = 0; t < kTasks; ++t) {
    asio::co_spawn(
        Runtime::get().executor(),
        [&, m]() -> asio::awaitable<void> {
          for (int i = 0; i < kRounds; ++i) {
            auto g = co_await m->lock();
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            inside.fetch_sub(1);
          }
          if (done.fetch_add(1) + 1 == kTasks) all.set_value();
        },
        asio::detached);
  }
  ASSERT_EQ(all.get_future().wait_for(120s), std::future_status::ready);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_TRUE(m->try_lock());
}

}  // namespace
}  // namespace mk

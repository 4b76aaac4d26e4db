#pragma once
// Load on the coroutine waiters for stress tests: pairs of coroutines on the runtime that hand a
// token back and forth through two mailboxes, so every wait is woken just as it starts. Half the
// waits carry a deadline, so a timer is armed beside each of those wake-ups.
#include <future>
#include <vector>

namespace mk::test {

// Starts `pairs` pairs making `trips` round trips each; every future answers how many tokens its
// side received (`trips` when nothing was lost).
std::vector<std::future<int>> start_mailbox_ping_pong(int pairs, int trips);

}  // namespace mk::test

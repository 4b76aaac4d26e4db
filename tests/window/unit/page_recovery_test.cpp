/*
 * Checks that recover_page reloads a page that ended with no earlier reload, or at least
 * kPageFailsAgainWithin after one, and shows a message otherwise.
 */
#include "platform/page_recovery.hpp"

#include <gtest/gtest.h>

namespace mk {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

TEST(PageRecovery, ReloadsUnlessThePageFailsAgainSoonAfterAReload) {
  // One fixed now keeps each elapsed time exact, so the boundary cases land precisely on the
  // limit.
  const steady_clock::time_point now = steady_clock::now();
  EXPECT_EQ(recover_page(std::nullopt, now), PageRecovery::Reload) << "first end";
  struct Case {
    steady_clock::duration since_reload;
    PageRecovery expected;
  } cases[] = {
      {milliseconds(0), PageRecovery::ShowMessage},  // ended while loading again
      {seconds(1), PageRecovery::ShowMessage},
      {kPageFailsAgainWithin - milliseconds(1), PageRecovery::ShowMessage},
      {kPageFailsAgainWithin, PageRecovery::Reload},
      {std::chrono::hours(5), PageRecovery::Reload},  // a page that worked a long while
  };
  // The limit minus 1 ms still shows the message, while the exact limit reloads.
  for (const Case& c : cases)
    EXPECT_EQ(recover_page(now - c.since_reload, now), c.expected)
        << std::chrono::duration_cast<milliseconds>(c.since_reload).count() << " ms after";
}

}  // namespace
}  // namespace mk

// The liveness rules with a clock the test moves: silence limits, keepalives and their count,
// mode changes.
#include "ssh/session/liveness.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mk {
namespace {

using namespace std::chrono_literals;
using Clock = LivenessTimers::Clock;

// One check: at `at` (from the start), with the received-bytes counter at `rx`.
struct Tick {
  Clock::duration at;
  uint64_t rx = 0;
  bool may_probe = true;
  Liveness mode = Liveness::Full;
  // What it must give.
  bool dead = false;
  bool keepalive = false;
  std::chrono::milliseconds wait{-1};  // -1: not checked
};

void run(const char* name, const std::vector<Tick>& ticks) {
  SCOPED_TRACE(name);
  const Clock::time_point t0{};
  LivenessTimers timers;
  for (const Tick& t : ticks) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(t.at).count());
    LivenessStep s = liveness_step(timers, t.mode, t.rx, t0 + t.at, t.may_probe);
    EXPECT_EQ(s.dead, t.dead);
    EXPECT_EQ(s.send_keepalive, t.keepalive);
    if (t.wait.count() >= 0) {
      EXPECT_EQ(s.wait, t.wait);
    }
  }
}

TEST(Liveness, SilenceEndsTheConnectionOnlyWhenLimitsApply) {
  using L = Liveness;
  run("inactivity: 30 s of silence", {{0s, 0, true, L::Inactivity, false, false, 30'000ms},
                                      {29'900ms, 0, true, L::Inactivity, false, false, 100ms},
                                      {30s, 0, true, L::Inactivity, true}});
  run("inactivity: traffic moves the limit", {{0s, 0, true, L::Inactivity},
                                              {20s, 7, true, L::Inactivity, false, false, 30'000ms},
                                              {49s, 7, true, L::Inactivity, false, false, 1'000ms},
                                              {50s, 7, true, L::Inactivity, true}});
  run("off: no limit, and the timers restart when a limit applies again",
      {{0s, 0, true, L::Off, false, false, 60'000ms},
       {500s, 0, true, L::Off, false, false, 60'000ms},
       {501s, 0, true, L::Inactivity, false, false, 30'000ms},
       {531s, 0, true, L::Inactivity, true}});
}

TEST(Liveness, KeepalivesEveryFiveSecondsAndTheFourthMissEnds) {
  run("unanswered keepalives", {{0s, 0, true, Liveness::Full, false, false, 5'000ms},
                                {4'999ms, 0, true, Liveness::Full, false, false, 1ms},
                                {5s, 0, true, Liveness::Full, false, true, 5'000ms},
                                {10s, 0, true, Liveness::Full, false, true},
                                {15s, 0, true, Liveness::Full, false, true},
                                {20s, 0, true, Liveness::Full, true}});
  run("an answer resets the count", {{0s, 0},
                                     {5s, 0, true, Liveness::Full, false, true},
                                     {10s, 0, true, Liveness::Full, false, true},
                                     {11s, 40, true, Liveness::Full, false, false, 5'000ms},
                                     {16s, 40, true, Liveness::Full, false, true},
                                     {21s, 40, true, Liveness::Full, false, true},
                                     {26s, 40, true, Liveness::Full, false, true},
                                     {31s, 40, true, Liveness::Full, true}});
  run("a keepalive due while a global request is unanswered counts but is not sent",
      {{0s, 0},
       {5s, 0, false, Liveness::Full, false, false},
       {10s, 0, false, Liveness::Full, false, false},
       {15s, 0, true, Liveness::Full, false, true},
       {20s, 0, true, Liveness::Full, true}});
}

}  // namespace
}  // namespace mk

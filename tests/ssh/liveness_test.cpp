// The liveness rules with a clock the test moves: silence limits, keepalives and their count,
// mode changes. The keepalive probe against a model of libssh's slot for global requests.
#include "ssh/session/liveness.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "ssh/session/keepalive_probe.hpp"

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

// libssh 0.10's one slot for global requests, as ssh_send_keepalive and the collecting path of
// ssh_channel_cancel_forward use it. What arrives during each poll a call makes is scripted.
class SlotModel : public KeepaliveProbe::Wire {
 public:
  enum class Arrival { Nothing, Traffic, Reply };
  enum class Slot { Free, Pending, Answered };

  std::deque<Arrival> during_calls;  // one per poll made inside a call; Nothing once empty
  Slot slot = Slot::Free;
  int probes_sent = 0;
  int cancels_sent = 0;  // real cancel-tcpip-forward requests: what strict servers end us for
  uint64_t packets = 0;

  // The reply (and anything else) processed by the connection's own poll, between calls.
  void reply_arrives() {
    ++packets;
    if (slot == Slot::Pending) slot = Slot::Answered;
  }

  void keepalive() override {
    if (slot == Slot::Free) {
      ++probes_sent;
      slot = Slot::Pending;
    }
    finish_pending();
  }
  bool collect() override {
    if (slot == Slot::Free) {
      ++cancels_sent;
      slot = Slot::Pending;
    }
    return finish_pending();
  }
  uint64_t packets_in() override { return packets; }

 private:
  // The pending path: one poll while nothing has answered, then the slot is freed if it has.
  bool finish_pending() {
    if (slot == Slot::Pending) {
      Arrival a = Arrival::Nothing;
      if (!during_calls.empty()) {
        a = during_calls.front();
        during_calls.pop_front();
      }
      if (a != Arrival::Nothing) ++packets;
      if (a == Arrival::Reply) slot = Slot::Answered;
    }
    if (slot != Slot::Answered) return false;
    slot = Slot::Free;
    return true;
  }
};

TEST(KeepaliveProbe, CollectsEveryReplyWithoutARequestOfItsOwn) {
  using A = SlotModel::Arrival;
  struct Case {
    const char* name;
    std::deque<A> during_calls;  // polls inside the first probe and what follows it
    bool others_wait;            // a forward request waits for the slot meanwhile
  };
  const Case cases[] = {
      {"the reply comes later", {A::Nothing}, false},
      {"the reply comes inside the call that sent the probe", {A::Reply}, false},
      {"other traffic during the sending call", {A::Traffic}, false},
      {"the reply inside the call, a request waiting", {A::Reply, A::Nothing, A::Nothing}, true},
      {"traffic during the settling calls too",
       {A::Traffic, A::Traffic, A::Reply, A::Nothing},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotModel m;
    m.during_calls = c.during_calls;
    KeepaliveProbe p;
    p.probe(m);
    // Rounds go by; replies come in through the connection's poll; the next probe falls due.
    for (int round = 0; round < 6; ++round) {
      p.step(m, c.others_wait);
      m.reply_arrives();
    }
    p.probe(m);
    for (int round = 0; round < 6 && p.busy(); ++round) {
      m.reply_arrives();
      p.step(m, /*others_wait=*/true);
    }
    EXPECT_EQ(m.cancels_sent, 0);
    EXPECT_FALSE(p.busy());
    EXPECT_EQ(m.slot, SlotModel::Slot::Free);  // a forward request now gets its own reply
    EXPECT_GE(m.probes_sent, 1);
  }
}

TEST(KeepaliveProbe, AnUnansweredProbeKeepsOtherRequestsWaiting) {
  SlotModel m;
  KeepaliveProbe p;
  p.probe(m);
  for (int round = 0; round < 5; ++round) p.step(m, /*others_wait=*/true);
  EXPECT_TRUE(p.busy());
  p.probe(m);  // due again while unanswered: counted as missed, nothing sent
  EXPECT_EQ(m.probes_sent, 1);
  m.reply_arrives();
  p.step(m, true);
  EXPECT_FALSE(p.busy());
  EXPECT_EQ(m.cancels_sent, 0);
}

}  // namespace
}  // namespace mk

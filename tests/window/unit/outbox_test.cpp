// The window's outbox without a window: batches, joined terminal output and the output each
// listener owes the page.
#include "platform/outbox.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "lib/json.hpp"
#include "platform/bridge_message.hpp"

namespace mk {
namespace {

TEST(Outbox, BatchesKeepOrderAndStayWithinTheLimit) {
  std::deque<OutboxEntry> q;
  for (std::string m : {std::string("1"), std::string("22"), std::string("333"),
                        std::string(50, 'x'), std::string("5")})
    q.push_back({m, {}, 0});
  EXPECT_EQ(take_batch(q, 12), "[1,22,333]");
  // A message larger than the limit still goes, alone.
  EXPECT_EQ(take_batch(q, 12), "[" + std::string(50, 'x') + "]");
  EXPECT_EQ(take_batch(q, 12), "[5]");
  EXPECT_TRUE(q.empty());
}

// An outbox whose UI thread is the test: posted drains run on run(), batches are recorded, and
// each batch counts as delivered at once.
struct TestOutbox {
  std::vector<std::function<void()>> posted;
  std::vector<Json> batches;
  int room = 0;
  std::shared_ptr<Outbox> box =
      std::make_shared<Outbox>([this](std::function<void()> f) { posted.push_back(std::move(f)); });

  TestOutbox() {
    box->on_room([this] { ++room; });
    box->attach([this](std::string batch, std::function<void()> done) {
      batches.push_back(Json::parse(batch));
      done();
    });
  }
  // Runs the posted drains until nothing is left; answers every element sent meanwhile.
  std::vector<Json> run() {
    size_t first = batches.size();
    while (!posted.empty()) {
      auto f = std::move(posted.front());
      posted.erase(posted.begin());
      f();
    }
    std::vector<Json> out;
    for (size_t i = first; i < batches.size(); ++i)
      for (auto& e : batches[i]) out.push_back(e);
    return out;
  }
  void output(int64_t listener, const std::string& text) {
    box->push_output({listener, listener * 10, "ssh_data_" + std::to_string(listener)},
                     json_string_body(text), text.size(), box->page());
  }
};

TEST(Outbox, OutputJoinsUntilAReplyOrEventComesBetween) {
  TestOutbox t;
  t.output(1, "a");
  t.output(2, "x");
  t.output(1, "b\xC3\xA9");  // joins listener 1's waiting output, over listener 2's
  t.box->push(R"({"t":"reply","id":9,"ok":true,"value":null})", t.box->page());
  t.output(1, "c");  // after the reply: a new element, so it cannot overtake the reply
  auto sent = t.run();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0]["payload"], "ab\xC3\xA9");
  EXPECT_EQ(sent[0]["ack"], 4);
  EXPECT_EQ(sent[0]["eventId"], 1);
  EXPECT_EQ(sent[0]["handler"], 10);
  EXPECT_EQ(sent[1]["payload"], "x");
  EXPECT_EQ(sent[2]["t"], "reply");
  EXPECT_EQ(sent[3]["payload"], "c");

  // Output that has gone to the page is not joined any more.
  t.output(1, "d");
  t.output(1, "e");
  sent = t.run();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["payload"], "de");
  EXPECT_EQ(t.box->owed(1), 7u);
}

TEST(Outbox, ListenersOweTheirOutputUntilThePageAcknowledgesIt) {
  TestOutbox t;
  const std::string chunk(Outbox::kOutputBudget / 4, 'y');
  for (int i = 0; i < 3; ++i) t.output(1, chunk);
  EXPECT_FALSE(t.box->over_budget(1));
  t.output(1, chunk);
  EXPECT_TRUE(t.box->over_budget(1));
  EXPECT_FALSE(t.box->over_budget(2));
  t.run();

  // Room is announced once, when the debt falls below the resume mark, not on every ack.
  t.box->acknowledge(1, chunk.size());
  EXPECT_FALSE(t.box->over_budget(1));
  EXPECT_EQ(t.room, 0);
  t.box->acknowledge(1, chunk.size() + 1);
  EXPECT_EQ(t.room, 1);
  t.box->acknowledge(1, 10);
  EXPECT_EQ(t.room, 1);
  // More than is owed, or for a listener that owes nothing, changes nothing.
  t.box->acknowledge(1, Outbox::kOutputBudget * 10);
  t.box->acknowledge(7, 5);
  EXPECT_EQ(t.box->owed(1), 0u);
  EXPECT_EQ(t.room, 1);

  // A listener that goes, a new page and a closed window take their debts with them.
  t.output(1, chunk);
  t.output(2, chunk);
  t.box->forget(1);
  EXPECT_EQ(t.box->owed(1), 0u);
  EXPECT_EQ(t.room, 2);
  const uint64_t old_page = t.box->page();
  t.box->new_page();
  EXPECT_EQ(t.box->owed(2), 0u);
  EXPECT_EQ(t.room, 3);
  // Output addressed to the old page is neither sent nor owed.
  t.box->push_output({2, 20, "ssh_data_2"}, "z", 1, old_page);
  EXPECT_EQ(t.box->owed(2), 0u);
  EXPECT_TRUE(t.run().empty());
  t.output(2, chunk);
  t.box->close();
  EXPECT_EQ(t.box->owed(2), 0u);
  EXPECT_EQ(t.room, 4);
}

// The page sets each listener's window; the writer waits at the window and is woken at three
// quarters of it, also when a wider window frees it.
TEST(Outbox, ThePageSetsTheWindowWithinBounds) {
  TestOutbox t;
  const uint64_t mib = 1 << 20;
  t.output(1, std::string(mib, 'y'));
  EXPECT_TRUE(t.box->over_budget(1));
  t.box->acknowledge(1, 0, 4 * mib);  // a wider window frees the writer at once
  EXPECT_EQ(t.room, 1);
  EXPECT_FALSE(t.box->over_budget(1));
  t.output(1, std::string(3 * mib, 'y'));
  EXPECT_TRUE(t.box->over_budget(1));
  t.box->acknowledge(1, mib);  // 3 MiB owed: the mark itself, not below it
  EXPECT_EQ(t.room, 1);
  t.box->acknowledge(1, 1);
  EXPECT_EQ(t.room, 2);
  for (auto [asked, got] : {std::pair<uint64_t, uint64_t>{10, Outbox::kMinWindow},
                            {uint64_t(1) << 40, Outbox::kMaxWindow},
                            {mib / 2, mib / 2}}) {
    t.box->acknowledge(1, 0, asked);
    EXPECT_EQ(t.box->window(1), got);
  }
  // Windows go with their listener; a new listener starts from the default.
  t.box->forget(1);
  EXPECT_EQ(t.box->window(1), Outbox::kOutputBudget);
}

}  // namespace
}  // namespace mk

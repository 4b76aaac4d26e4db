#include "platform/bridge_message.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "platform/outbox.hpp"

namespace mk {
namespace {

TEST(BridgeMessage, ReadsCallsFromThePage) {
  auto c = parse_bridge_call(R"({"id":7,"cmd":"greet","args":{"name":"x"}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 7);
  EXPECT_EQ(c->cmd, "greet");
  EXPECT_EQ(c->args, Json({{"name", "x"}}));
  EXPECT_FALSE(c->bytes);
  EXPECT_TRUE(c->error.empty());

  auto raw = parse_bridge_call(R"({"id":8,"cmd":"get_hosts","bytes":true})");
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->bytes);

  auto no_args = parse_bridge_call(R"({"id":9,"cmd":"get_hosts"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, Json::object());
}

TEST(BridgeMessage, UnreadableMessages) {
  // Nothing to answer: no id, or not a call at all.
  for (const char* text : {"", "null", "[]", R"({"cmd":"greet"})", R"({"id":"1","cmd":"greet"})",
                           R"({"id":1.5,"cmd":"greet"})", R"({"id":1})", "{\"id\":,"})
    EXPECT_FALSE(parse_bridge_call(text)) << text;

  // JSON the parser refuses (a lone surrogate escape) still gets an answer, so the page's
  // promise does not hang.
  for (const char* text : {R"({"id":12,"cmd":"write_ssh","args":{"data":"\ud800"}})",
                           R"({"id":12,"cmd":"greet","args":{)"}) {
    auto bad = parse_bridge_call(text);
    ASSERT_TRUE(bad) << text;
    EXPECT_EQ(bad->id, 12);
    EXPECT_FALSE(bad->error.empty());
  }
}

TEST(BridgeMessage, RepliesAndEventsArePlainJson) {
  EXPECT_EQ(Json::parse(reply_message(3, Json("hi"))),
            Json::parse(R"({"t":"reply","id":3,"ok":true,"value":"hi"})"));
  EXPECT_EQ(Json::parse(reply_message(4, Result<Json>(err("Command x not found")))),
            Json::parse(R"({"t":"reply","id":4,"ok":false,"error":"Command x not found"})"));
  // Text that would break out of a script stays data.
  const std::string payload = to_text(Json("</script>\"'\u2028\\"));
  EXPECT_EQ(Json::parse(event_message(5, "ssh_data_1", 6, payload)),
            Json({{"t", "event"},
                  {"handler", 5},
                  {"event", "ssh_data_1"},
                  {"eventId", 6},
                  {"payload", "</script>\"'\u2028\\"}}));
}

TEST(Outbox, BatchesKeepOrderAndStayWithinTheLimit) {
  std::deque<std::string> q = {"1", "22", "333", std::string(50, 'x'), "5"};
  EXPECT_EQ(take_batch(q, 12), "[1,22,333]");
  // A message larger than the limit still goes, alone.
  EXPECT_EQ(take_batch(q, 12), "[" + std::string(50, 'x') + "]");
  EXPECT_EQ(take_batch(q, 12), "[5]");
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace mk

#include "platform/bridge_message.hpp"

#include "lib/json_utf8.hpp"

#include <gtest/gtest.h>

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
  // Written out as text: records keep their member order, bad UTF-8 shows U+FFFD.
  OrderedJson record = OrderedJson::object();
  record["name"] = "a";
  record["size"] = 1;
  EXPECT_EQ(reply_message(7, OrderedJson::array({record})),
            R"({"t":"reply","id":7,"ok":true,"value":[{"name":"a","size":1}]})");
  EXPECT_EQ(reply_message(8, Result<Json>(err("bad \xff"))),
            "{\"t\":\"reply\",\"id\":8,\"ok\":false,\"error\":\"bad \xef\xbf\xbd\"}");
  // Text that would break out of a script stays data.
  const std::string payload = to_text(Json("</script>\"'\u2028\\"));
  EXPECT_EQ(Json::parse(event_message(5, "ssh_data_1", 6, payload)),
            Json({{"t", "event"},
                  {"handler", 5},
                  {"event", "ssh_data_1"},
                  {"eventId", 6},
                  {"payload", "</script>\"'\u2028\\"}}));
}

TEST(BridgeMessage, OutputAcknowledgementsFromThePage) {
  using Acks = std::vector<OutputAck>;
  EXPECT_EQ(parse_output_acks(R"({"t":"ack","acks":[[3,100],[4,0,65536]]})"),
            (Acks{{3, 100, std::nullopt}, {4, 0, 65536}}));
  // Entries that are not two or three non-negative integers are skipped, the rest counts.
  EXPECT_EQ(
      parse_output_acks(
          R"({"t":"ack","acks":[[3],[-1,5],[2,"7"],[9223372036854775808,1],[1,2,3,4],[5,6]]})"),
      (Acks{{5, 6, std::nullopt}}));
  // Not an acknowledgement: calls and broken texts go their own way.
  for (const char* text : {R"({"id":1,"cmd":"x","args":{}})", R"({"t":"ack","acks":7})",
                           R"({"t":"ack","acks":[)", ""}) {
    EXPECT_FALSE(parse_output_acks(text)) << text;
  }
}

// Pieces escaped one by one join into the escape of the whole text, so output can be joined
// as escaped text; the element carries the page's acknowledgement count.
TEST(BridgeMessage, OutputElementsJoinEscapedPieces) {
  const std::string a = "say \"hi\"\n\x1b[0m\t", b = "\xC3\xA9\\\u2028end";
  EXPECT_EQ(json_string_body(a) + json_string_body(b), json_string_body(a + b));
  // Every control character is escaped; bytes that are no UTF-8 become U+FFFD.
  for (const std::string& text : {std::string("\x01\x1f\x7f\x08\x0c", 5),
                                  std::string("a\xff\xC3(b\xE2\x82", 7), std::string(1, '\0')}) {
    const std::string body = json_string_body(text);
    EXPECT_EQ(Json::parse("\"" + body + "\""), utf8_lossy(text)) << body;
    EXPECT_EQ(body.find_first_of(std::string("\x00\x01\x1f", 3)), std::string::npos) << body;
  }
  std::string out;
  append_output_message(out, 5, "ssh_data_1", 6, json_string_body(a) + json_string_body(b), 21);
  EXPECT_EQ(Json::parse(out), Json({{"t", "event"},
                                    {"handler", 5},
                                    {"event", "ssh_data_1"},
                                    {"eventId", 6},
                                    {"payload", a + b},
                                    {"ack", 21}}));
}

}  // namespace
}  // namespace mk

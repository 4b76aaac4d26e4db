// ai_chat_stream and ai_cancel_stream against a scripted loopback server.
#include <gtest/gtest.h>

#include <future>

#include "ai/ai_fixture.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

// Sends `pieces` one write at a time with a short pause, so the client reads them apart.
void send_pieces(HttpConn& c, const std::vector<std::string>& pieces) {
  // Stops at the first send that fails, so a client that has closed ends the script early.
  for (const auto& p : pieces) {
    if (!c.send(p)) return;
    c.pause(3ms);
  }
}

// The body split before each of the given byte offsets.
std::vector<std::string> split_at(const std::string& body, std::vector<size_t> cuts) {
  // Each piece runs from the previous cut to the next, and the last piece takes the rest; for
  // "abcdef" with cuts {2, 4} the pieces are "ab", "cd" and "ef".
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t cut : cuts) {
    out.push_back(body.substr(from, cut - from));
    from = cut;
  }
  out.push_back(body.substr(from));
  return out;
}

// The body mixes CRLF and LF line ends, a ": keep-alive" comment line, "data:" with and without a
// space, and multi-byte characters. Each way of splitting it must give the same two deltas and the
// end, and the comment line gives no event.
TEST(AiStream, SameEventsWhereverTheBodyIsSplit) {
  AiFixture f;
  const std::string body = "data: {\"choices\":[{\"delta\":{\"content\":\"H\u00e9\"}}]}\r\n\r\n" +
                           std::string(": keep-alive\n") +
                           "data:{\"choices\":[{\"delta\":{\"content\":\"\u4f60\U0001F600\"}}]}\n\n"
                           "data: [DONE]\r\n\r\n";
  // One byte past the start of é, which takes two bytes in UTF-8, so the cut lands between them.
  // emoji is likewise two bytes into a four-byte character, cr lies between a CR and its LF, and
  // data2 falls inside the second event's "data:" prefix.
  const size_t e_acute = body.find("\u00e9") + 1;
  const size_t emoji = body.find("\U0001F600") + 2;
  const size_t cr = body.find("\r\n") + 1;
  const size_t data2 = body.find("data:{") + 3;
  std::vector<std::string> byte_by_byte;
  // One piece per byte of the body, so every boundary in it is also a read boundary.
  for (char ch : body) byte_by_byte.emplace_back(1, ch);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"whole", {body}},
      {"inside data:, the JSON and between CR and LF", split_at(body, {2, cr, data2, 30})},
      {"inside multi-byte characters", split_at(body, {e_acute, emoji})},
      {"byte by byte", byte_by_byte},
  };
  int n = 0;
  for (const auto& c : cases) {
    ScriptedHttpServer server([&](HttpConn& conn) {
      if (!conn.read_request()) return;
      conn.stream_head();
      send_pieces(conn, c.pieces);
    });
    const std::string id = "split-" + std::to_string(n++);
    // The command answers "null" at once; the stream's outcome arrives only as events under the
    // id, which wait_end waits for.
    ASSERT_EQ(f.answer("ai_chat_stream", stream_args(id, server.url())), "null");
    ASSERT_TRUE(f.wait_end(id)) << c.name;
    // Events read as "delta:<text>" entries and a final "done", joined by ", ".
    EXPECT_EQ(describe(f.stream_events(id)), "delta:H\u00e9, delta:\u4f60\U0001F600, done")
        << c.name;
    std::vector<HttpRequest> reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // A streaming request asks for an event stream, carries the key from stream_args and adds
    // "stream":true after the messages.
    EXPECT_EQ(reqs[0].header("accept"), "text/event-stream");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-test");
    EXPECT_EQ(reqs[0].body,
              R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":true})");
  }
  // Every stream that ended has also left the stream table.
  EXPECT_TRUE(f.wait_no_streams());
}

// Each row sends one response and lists the events it must produce. Text after [DONE] is dropped,
// while "[done]" in lower case is not the end marker, so that stream ends at EOF. Lines that do
// not decode, error objects and choices without a delta give nothing, and a later good line still
// counts. Only lines starting with lowercase "data:" count, a last line without a newline is not
// delivered, and an empty body gives just the end. A non-200 status gives one error event with the
// decoded body, which is not read as a stream.
TEST(AiStream, BodiesAndTheirEvents) {
  AiFixture f;
  // One line whose two choices each carry a delta, so it gives two events in order.
  const std::string two =
      R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})"
      "\n\n";
  // Every choice here has empty, null or no content, or no delta at all, so the line gives no
  // event; content of a single space in the line after it still does.
  const std::string none =
      R"(data: {"choices":[{"delta":{"content":""}},{"delta":{"content":null}},{"delta":{}},{}]})"
      "\n";
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    std::string events;
  } cases[] = {
      {200, "text/event-stream", delta_line("x") + "data: [DONE]\n" + delta_line("after"),
       "delta:x, done"},
      {200, "text/event-stream", "data: [done]\n" + delta_line("x"), "delta:x, done"},
      {200, "text/event-stream",
       "data: not json\ndata: {\"error\":{\"message\":\"busy\"}}\ndata: {\"choices\":[1]}\n" +
           delta_line("still"),
       "delta:still, done"},
      {200, "text/event-stream", two + none + delta_line(" "), "delta:a, delta:b, delta: , done"},
      {200, "text/event-stream",
       "Data: " + delta_line("x").substr(6) + " data: " + delta_line("y").substr(6) + "data:\n\n" +
           delta_line("z"),
       "delta:z, done"},
      {200, "text/event-stream",
       delta_line("x") + "data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}", "delta:x, done"},
      {200, "text/event-stream", "", "done"},
      {401, "application/json", R"({"error":"bad key"})", R"(error:HTTP 401: {"error":"bad key"})"},
      {500, "text/plain; charset=iso-8859-1", "d\xE9j\xE0 " + delta_line("x"),
       "error:HTTP 500: d\u00e9j\u00e0 " + delta_line("x")},
      {503, "", "", "error:HTTP 503: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    ScriptedHttpServer server([&](HttpConn& conn) {
      if (!conn.read_request()) return;
      // A 200 row goes out as a stream head with the row's content type followed by the raw body;
      // other statuses use an ordinary response.
      if (c.status == 200) {
        conn.stream_head(200, c.content_type);
        conn.send(c.body);
      } else {
        conn.respond(c.status, c.body, c.content_type);
      }
    });
    const std::string id = "body-" + std::to_string(n++);
    ASSERT_EQ(f.answer("ai_chat_stream", stream_args(id, server.url())), "null");
    ASSERT_TRUE(f.wait_end(id)) << c.body;
    // The handler must have returned before the events are compared, so the row's server has
    // finished sending.
    ASSERT_TRUE(server.wait_scripts_done(1, 10s));
    EXPECT_EQ(describe(f.stream_events(id)), c.events) << c.body;
  }
  EXPECT_TRUE(f.wait_no_streams());
}

// Failures of the transfer itself come as one error event after the command has already answered
// "null". A delta received before a timeout is still delivered first, a refused connection names
// the address but not the key, and an unsupported scheme is reported in the client library's own
// words.
TEST(AiStream, ClientFailuresArriveAsTheErrorEvent) {
  AiFixture f({.chat = 1500ms, .test = 1500ms, .stream = 1500ms});
  ScriptedHttpServer stall([](HttpConn& c) {
    if (!c.read_request()) return;
    c.stream_head();
    c.send(delta_line("early"));
    c.wait_client_closed(10s);
  });
  int closed_port = 0;
  {
    ScriptedHttpServer gone([](HttpConn&) {});
    closed_port = gone.port();
  }
  ASSERT_EQ(f.answer("ai_chat_stream", stream_args("slow", stall.url())), "null");
  ASSERT_TRUE(f.wait_end("slow"));
  std::string events = describe(f.stream_events("slow"));
  EXPECT_TRUE(events.starts_with("delta:early, error:Operation timed out after")) << events;

  ASSERT_EQ(f.answer("ai_chat_stream",
                     stream_args("refused", "http://127.0.0.1:" + std::to_string(closed_port))),
            "null");
  ASSERT_TRUE(f.wait_end("refused"));
  events = describe(f.stream_events("refused"));
  EXPECT_TRUE(events.starts_with("error:Failed to connect to 127.0.0.1 port")) << events;
  EXPECT_EQ(events.find("sk-test"), std::string::npos);

  ASSERT_EQ(f.answer("ai_chat_stream", stream_args("scheme", "gopher://127.0.0.1/")), "null");
  ASSERT_TRUE(f.wait_end("scheme"));
  EXPECT_EQ(describe(f.stream_events("scheme")),
            "error:Protocol \"gopher\" not supported or disabled in libcurl");

  EXPECT_TRUE(f.wait_no_streams());
}

TEST(AiStream, CancelStopsAtOnceAndNothingFollows) {
  AiFixture f;
  // Set by the handler to whether the client closed the connection within 20 s, so the test can
  // see that the cancel reached the wire.
  std::promise<bool> closed;
  ScriptedHttpServer server([&](HttpConn& c) {
    if (!c.read_request()) return;
    c.stream_head();
    c.send(delta_line("first"));
    // No more bytes from here: only the cancel itself can end the transfer before 60 s.
    closed.set_value(c.wait_client_closed(20s));
  });
  const std::string id = "c1";
  ASSERT_EQ(f.answer("ai_chat_stream", stream_args(id, server.url())), "null");
  ASSERT_TRUE(f.app.wait_event("ai_stream_delta_" + id));
  // The entry exists while the transfer is still waiting for bytes.
  EXPECT_TRUE(f.ai.streams.contains(id));
  EXPECT_EQ(f.answer("ai_cancel_stream", {{"requestId", id}}), "null");
  // The cancel removes the entry before it answers, not when the transfer later ends.
  EXPECT_FALSE(f.ai.streams.contains(id));
  EXPECT_TRUE(closed.get_future().get());
  ASSERT_TRUE(server.wait_scripts_done(1, 10s));
  // Only the one delta: a cancelled stream sends neither done nor an error.
  EXPECT_EQ(describe(f.stream_events(id)), "delta:first");
  EXPECT_TRUE(f.wait_no_streams());

  // Unknown ids, and a second cancel of the same id, answer null.
  EXPECT_EQ(f.answer("ai_cancel_stream", {{"requestId", id}}), "null");
  EXPECT_EQ(f.answer("ai_cancel_stream", {{"requestId", "never-started"}}), "null");
}

TEST(AiStream, CancelByTrimmedIdAndReusedIds) {
  AiFixture f;
  // Counts connections the client closed while their handler waited; the streams one, two, old and
  // new all end this way, which gives the 4 checked at the end.
  std::atomic<int> closed_early{0};
  // Each connection sends one delta naming its model, then waits; the model "last" ends at once.
  ScriptedHttpServer server([&](HttpConn& c) {
    auto req = c.read_request();
    if (!req) return;
    // The model in the request body chooses each connection's script.
    std::string model = Json::parse(req->body)["model"].get<std::string>();
    c.stream_head();
    c.send(delta_line(model));
    if (model == "last") {
      c.send("data: [DONE]\n");
      return;
    }
    if (c.wait_client_closed(20s)) ++closed_early;
  });
  auto args = [&](const std::string& id, const std::string& model) {
    Json a = stream_args(id, server.url());
    a["model"] = model;
    return a;
  };
  // The page sent the id without spaces; a cancel with spaces around it still finds it.
  ASSERT_EQ(f.answer("ai_chat_stream", args("t1", "one")), "null");
  ASSERT_TRUE(f.app.wait_event("ai_stream_delta_t1"));
  EXPECT_EQ(f.answer("ai_cancel_stream", {{"requestId", "  t1\t"}}), "null");
  EXPECT_EQ(f.ai.streams.size(), 0u);
  // An id sent with spaces is registered as sent (its events are dropped by the event channel's
  // name rule), and the cancel finds it by that exact id before trying the trimmed one.
  ASSERT_EQ(f.answer("ai_chat_stream", args(" t2 ", "two")), "null");
  // The " t2 " stream's events never reach the app, so instead of waiting for an event this polls
  // up to 10 s (2000 × 5 ms) for the second request to be recorded.
  for (int i = 0; i < 2000 && server.requests().size() < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(f.ai.streams.contains(" t2 "));
  EXPECT_EQ(f.answer("ai_cancel_stream", {{"requestId", " t2 "}}), "null");
  EXPECT_EQ(f.ai.streams.size(), 0u);

  // A second stream under a live id takes its place; the first stops without further events,
  // and its end does not remove the second's entry.
  ASSERT_EQ(f.answer("ai_chat_stream", args("r", "old")), "null");
  ASSERT_TRUE(f.app.wait_event("ai_stream_delta_r"));
  // Same id while "old" is still open.
  ASSERT_EQ(f.answer("ai_chat_stream", args("r", "new")), "null");
  ASSERT_TRUE(f.app.wait_event("ai_stream_delta_r"));
  ASSERT_TRUE(server.wait_scripts_done(2, 20s));
  // The remaining entry is the one for "new".
  EXPECT_TRUE(f.ai.streams.contains("r"));
  EXPECT_EQ(describe(f.stream_events("r")), "delta:old, delta:new");
  // This ends "new", leaving no live stream under "r".
  EXPECT_EQ(f.answer("ai_cancel_stream", {{"requestId", "r"}}), "null");

  ASSERT_EQ(f.answer("ai_chat_stream", args("r", "last")), "null");
  ASSERT_TRUE(f.wait_end("r"));
  // All three streams under "r" share one event name, so their events gather in one list; only
  // "last" sends done.
  EXPECT_EQ(describe(f.stream_events("r")), "delta:old, delta:new, delta:last, done");
  // Five scripts in all: one, two, old, new and last.
  ASSERT_TRUE(server.wait_scripts_done(5, 20s));
  EXPECT_EQ(closed_early.load(), 4);
  EXPECT_TRUE(f.wait_no_streams());
}

// A slow stream is held open by its server while a second stream and an ai_test run to their end,
// so neither has to wait for the first.
TEST(AiStream, StreamsRunSideBySide) {
  AiFixture f;
  std::promise<void> release_slow;
  std::shared_future<void> released = release_slow.get_future().share();
  ScriptedHttpServer server([&](HttpConn& c) {
    auto req = c.read_request();
    if (!req) return;
    std::string model = Json::parse(req->body)["model"].get<std::string>();
    // The ai_test request is told apart by its model and gets a plain 200, which ai_test accepts
    // without decoding.
    if (model == "test") {
      c.respond(200, "pong");
      return;
    }
    c.stream_head();
    c.send(delta_line(model + "-1"));
    // Only the slow stream blocks here, after its first delta, until the test releases it.
    if (model == "slow") released.wait();
    c.send(delta_line(model + "-2") + "data: [DONE]\n");
  });
  Json slow = stream_args("s", server.url());
  slow["model"] = "slow";
  Json fast = stream_args("f", server.url());
  fast["model"] = "fast";
  ASSERT_EQ(f.answer("ai_chat_stream", slow), "null");
  ASSERT_TRUE(f.app.wait_event("ai_stream_delta_s"));
  // While the slow stream waits for its server, another stream and a test run to their end.
  ASSERT_EQ(f.answer("ai_chat_stream", fast), "null");
  ASSERT_TRUE(f.wait_end("f"));
  EXPECT_EQ(f.answer("ai_test", {{"baseUrl", server.url()}, {"apiKey", "k"}, {"model", "test"}}),
            "ok");
  EXPECT_EQ(describe(f.stream_events("f")), "delta:fast-1, delta:fast-2, done");
  // While held, the slow stream has delivered only its first delta.
  EXPECT_EQ(describe(f.stream_events("s")), "delta:slow-1");
  release_slow.set_value();
  ASSERT_TRUE(f.wait_end("s"));
  EXPECT_EQ(describe(f.stream_events("s")), "delta:slow-1, delta:slow-2, done");
}

}  // namespace
}  // namespace mk::test

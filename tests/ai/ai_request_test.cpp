// ai_chat and ai_test against a scripted loopback server, and the checks every request command
// makes before it touches the network.
#include <gtest/gtest.h>

#include "ai/ai_fixture.hpp"

namespace mk::test {
namespace {

using namespace std::chrono_literals;

// Each row pairs a command and its arguments with the text after "error: " that it must answer.
// After all rows, the server must have counted no handler call and no connection, the app no event
// and the stream table no entry. So every one of these refusals comes before any connection or
// stream registration.
TEST(AiChecks, RefusedBeforeAnyRequestInOrder) {
  AiFixture f;
  // Raised by the handler itself, so a request that still produced a matching answer would fail
  // the check after the loop.
  std::atomic<int> seen{0};
  ScriptedHttpServer server([&](HttpConn& c) {
    ++seen;
    c.respond(200, R"({"choices":[{"message":{"content":"x"}}]})");
  });
  // Rows that must get past the base_url check use this live address, so the control-character and
  // messages checks are the ones that answer.
  const std::string url = server.url();
  // An empty list decodes, but answers "messages is empty" once api_key and model pass.
  const Json none = Json::array();
  struct Case {
    const char* command;
    Json args;
    const char* answer;
  } cases[] = {
      {"ai_chat",
       {{"baseUrl", ""}, {"apiKey", " "}, {"model", ""}, {"messages", none}},
       "api_key is empty"},
      {"ai_chat",
       {{"baseUrl", ""}, {"apiKey", "k"}, {"model", "\u3000"}, {"messages", none}},
       "model is empty"},
      {"ai_chat",
       {{"baseUrl", ""}, {"apiKey", "k"}, {"model", "m"}, {"messages", none}},
       "messages is empty"},
      {"ai_chat",
       {{"baseUrl", " \n"}, {"apiKey", "k"}, {"model", "m"}, {"messages", one_message()}},
       "base_url is empty"},
      {"ai_chat",
       {{"baseUrl", url},
        {"apiKey", "k\r\nx-injected: 1"},
        {"model", "m"},
        {"messages", one_message()}},
       "api_key contains a control character"},
      {"ai_chat",
       {{"baseUrl", url},
        {"apiKey", "k"},
        {"model", std::string("m\0", 2)},
        {"messages", one_message()}},
       "model contains a control character"},
      {"ai_chat",
       {{"baseUrl", url}, {"apiKey", "k"}, {"model", "m"}},
       "invalid args `messages` for command `ai_chat`: command ai_chat missing required key "
       "messages"},
      {"ai_chat",
       {{"baseUrl", url}, {"apiKey", "k"}, {"model", "m"}, {"messages", {1}}},
       "invalid args `messages` for command `ai_chat`: invalid type: integer `1`, expected "
       "struct AiMessage"},
      {"ai_test", {{"baseUrl", ""}, {"apiKey", ""}, {"model", ""}}, "api_key is empty"},
      {"ai_test", {{"baseUrl", ""}, {"apiKey", "k"}, {"model", " "}}, "model is empty"},
      {"ai_test", {{"baseUrl", "\t"}, {"apiKey", "k"}, {"model", "m"}}, "base_url is empty"},
      {"ai_test",
       {{"baseUrl", url}, {"apiKey", "k\n"}, {"model", "m"}},
       "api_key contains a control character"},
      {"ai_chat_stream",
       {{"requestId", " "}, {"baseUrl", ""}, {"apiKey", ""}, {"model", ""}, {"messages", none}},
       "request_id is empty"},
      {"ai_chat_stream",
       {{"requestId", "r1"}, {"baseUrl", ""}, {"apiKey", ""}, {"model", ""}, {"messages", none}},
       "api_key is empty"},
      {"ai_chat_stream",
       {{"requestId", "r1"},
        {"baseUrl", "  "},
        {"apiKey", "k"},
        {"model", "m"},
        {"messages", one_message()}},
       "base_url is empty"},
      {"ai_chat_stream",
       {{"requestId", "r1"},
        {"baseUrl", url},
        {"apiKey", "k\x7f"},
        {"model", "m"},
        {"messages", one_message()}},
       "api_key contains a control character"},
      {"ai_cancel_stream", {{"requestId", " \u3000"}}, "request_id is empty"},
  };
  // The arguments are printed on failure because many rows share a command and differ only there.
  for (const auto& c : cases) {
    EXPECT_EQ(f.answer(c.command, c.args), std::string("error: ") + c.answer) << c.args.dump();
  }
  EXPECT_EQ(seen.load(), 0);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(f.app.events().empty());
  EXPECT_EQ(f.ai.streams.size(), 0u);
}

// One ai_chat and one ai_test call go to the same server, and the two recorded requests show what
// reaches the wire: the base URL is trimmed before the path is joined, while the key and model are
// sent exactly as given.
TEST(AiChat, SendsTheRequestAsGiven) {
  AiFixture f;
  ScriptedHttpServer server([](HttpConn& c) {
    if (c.read_request()) c.respond(200, R"({"choices":[{"message":{"content":"ok"}}]})");
  });
  // The second message is given in [role, content] array form; the body checked below shows it
  // sent in object form, with the é kept as raw UTF-8 rather than escaped.
  Json messages = Json::parse(R"([{"role":"user","content":"a"},["assistant","b\u00e9"]])");
  // Trimming the spaced URL leaves "/v1/", and joining still gives "/v1/chat/completions" with no
  // double slash; the key keeps both its spaces, so the header reads "Bearer  sk key ".
  Json args{{"baseUrl", " " + server.url() + "/v1/ "},
            {"apiKey", " sk key "},
            {"model", " m "},
            {"messages", messages}};
  EXPECT_EQ(f.answer("ai_chat", args), "ok");
  // ai_test builds its own request from the settings alone: one user message "ping" and max_tokens
  // 8, as the second recorded body shows.
  EXPECT_EQ(f.answer("ai_test", {{"baseUrl", server.url()}, {"apiKey", "k"}, {"model", "m"}}),
            "ok");

  std::vector<HttpRequest> reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer  sk key ");
  EXPECT_EQ(reqs[0].header("content-type"), "application/json");
  // Only streaming requests ask for an event stream.
  EXPECT_NE(reqs[0].header("accept"), "text/event-stream");
  // No Expect header goes out, so the body is sent without waiting for a 100 Continue answer.
  EXPECT_EQ(reqs[0].header("expect"), std::nullopt);
  // The model comes first, then the messages, and ai_chat adds no other key.
  EXPECT_EQ(reqs[0].body, R"({"model":" m ","messages":[{"role":"user","content":"a"},)"
                          R"({"role":"assistant","content":"bé"}]})");
  EXPECT_EQ(reqs[1].target, "/v1/chat/completions");
  EXPECT_EQ(reqs[1].header("authorization"), "Bearer k");
  EXPECT_EQ(reqs[1].body,
            R"({"model":"m","messages":[{"role":"user","content":"ping"}],"max_tokens":8})");
}

// Each response is answered once to ai_chat and once to ai_test. ai_test answers "ok" for any 2xx
// status whatever the body, even an empty 204, while ai_chat must decode choices and returns the
// first choice's content untouched, such as "  hi\n". A blank or missing first content answers
// "Empty AI response" even when a later choice has text. Any other status gives "HTTP <code>:
// <body>" for both commands, with the body decoded from the declared charset and cut to whole
// characters.
TEST(AiChat, AnswersAndFailures) {
  AiFixture f;
  // The prefix {"error":" is 10 bytes, so after 1988 'e's the three-byte euro sign starts at byte
  // 1998 and a 2000-byte limit would split it; the expected answers keep the first 1998 bytes.
  const std::string big_error = R"({"error":")" + std::string(1988, 'e') + "\u20ac" + "tail\"}";
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string chat;  // ai_chat's answer
    std::string test;  // ai_test's answer
  } cases[] = {
      {200, R"({"choices":[{"message":{"content":"  hi\n"}}]})", "application/json", "  hi\n",
       "ok"},
      {200, "<html>nope</html>", "text/html",
       "error: Invalid response: expected value at line 1 column 1", "ok"},
      {200, "{}", "application/json",
       "error: Invalid response: missing field `choices` at line 1 column 2", "ok"},
      {200, R"({"choices":[]})", "application/json", "error: Empty AI response", "ok"},
      {200, R"({"choices":[{"message":{"content":" \n\t"}}]})", "", "error: Empty AI response",
       "ok"},
      {200, R"({"choices":[{"message":{}},{"message":{"content":"second"}}]})", "",
       "error: Empty AI response", "ok"},
      {204, "", "", "error: Invalid response: EOF while parsing a value at line 1 column 0", "ok"},
      {200, "{\"choices\":[{\"message\":{\"content\":\"caf\xE9\"}}]}",
       "application/json; charset=ISO-8859-1", "caf\u00e9", "ok"},
      {401, R"({"error":"bad key"})", "application/json", R"(error: HTTP 401: {"error":"bad key"})",
       R"(error: HTTP 401: {"error":"bad key"})"},
      {500, "", "", "error: HTTP 500: ", "error: HTTP 500: "},
      // The 2000-byte cut falls inside the euro sign (bytes 1998..2000 of the body).
      {401, big_error, "application/json", "error: HTTP 401: " + big_error.substr(0, 1998),
       "error: HTTP 401: " + big_error.substr(0, 1998)},
      {503, "d\xE9j\xE0", "text/plain; charset=latin1", "error: HTTP 503: d\u00e9j\u00e0",
       "error: HTTP 503: d\u00e9j\u00e0"},
  };
  // A fresh server per row, so each row's pair of answers comes from the same scripted response.
  for (const auto& c : cases) {
    ScriptedHttpServer server([&](HttpConn& conn) {
      if (conn.read_request()) conn.respond(c.status, c.body, c.content_type);
    });
    EXPECT_EQ(f.answer("ai_chat", chat_args(server.url())), c.chat) << c.body;
    EXPECT_EQ(f.answer("ai_test", {{"baseUrl", server.url()}, {"apiKey", "k"}, {"model", "m"}}),
              c.test)
        << c.body;
  }
}

TEST(AiChat, ClientFailuresGiveTheClientText) {
  // Every request kind times out after 1.5 s, well before the stalled server gives up after 10 s,
  // so the client's timeout is what ends those cases.
  AiFixture f({.chat = 1500ms, .test = 1500ms, .stream = 1500ms});
  // The status line and part of the body arrive in time, the rest never does.
  ScriptedHttpServer stall([](HttpConn& c) {
    if (!c.read_request()) return;
    // The head announces 100 bytes but only 11 follow, and the handler then waits, so only the
    // client's timeout can end the transfer.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choices\":");
    c.wait_client_closed(10s);
  });
  // The body breaks off: the connection closes before the announced length.
  ScriptedHttpServer cut([](HttpConn& c) {
    // Three of the announced 100 bytes arrive before the close, which is where the expected "97
    // bytes remaining" comes from.
    if (c.read_request()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
  });
  // The 302 is not followed: the expected answer is the redirect's own status and body, and the
  // server records only the one request.
  ScriptedHttpServer redirect([](HttpConn& c) {
    if (!c.read_request()) return;
    c.send(
        "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n"
        "Connection: close\r\n\r\nmoved");
  });
  // The server lives only inside the block, and its port is then used as an address with nothing
  // listening.
  int closed_port = 0;
  {
    ScriptedHttpServer gone([](HttpConn&) {});
    closed_port = gone.port();
  }
  // A key distinctive enough that its absence from the connect error can be checked by a plain
  // search.
  const std::string key = "sk-secret-123";
  auto test_args = [&](const std::string& url) {
    return Json{{"baseUrl", url}, {"apiKey", key}, {"model", "m"}};
  };

  std::string a = f.answer("ai_chat", chat_args(stall.url()));
  EXPECT_TRUE(a.starts_with("error: Operation timed out after")) << a;
  a = f.answer("ai_test", test_args(stall.url()));
  EXPECT_TRUE(a.starts_with("error: Operation timed out after")) << a;
  a = f.answer("ai_test", test_args(cut.url()));
  EXPECT_TRUE(a.starts_with("error: transfer closed with 97 bytes remaining")) << a;

  EXPECT_EQ(f.answer("ai_test", test_args(redirect.url())), "error: HTTP 302: moved");
  EXPECT_EQ(redirect.requests().size(), 1u);

  a = f.answer("ai_test", test_args("http://127.0.0.1:" + std::to_string(closed_port)));
  EXPECT_TRUE(a.starts_with("error: Failed to connect to 127.0.0.1 port")) << a;
  EXPECT_EQ(a.find(key), std::string::npos);

  // Only http and https, and no scheme is guessed.
  EXPECT_EQ(f.answer("ai_test", test_args("ftp://127.0.0.1/x")),
            "error: Protocol \"ftp\" not supported or disabled in libcurl");
  EXPECT_EQ(f.answer("ai_test", test_args("file:///etc")),
            "error: Protocol \"file\" not supported or disabled in libcurl");
  // Without a scheme the address is refused outright rather than tried as http.
  a = f.answer("ai_test", test_args("127.0.0.1:" + std::to_string(stall.port())));
  EXPECT_TRUE(a.starts_with("error: URL rejected: ")) << a;
  a = f.answer("ai_test", test_args("///"));
  EXPECT_TRUE(a.starts_with("error: URL rejected: ")) << a;
  // After all these failures no transfer is still held by the client loop.
  EXPECT_EQ(f.ai.loop.active(), 0u);
}

// The server's certificate is self-signed; the client refuses the handshake, so the handler never
// reads a request.
TEST(AiChat, SelfSignedHttpsIsRefused) {
  AiFixture f;
  ScriptedHttpServer server(
      [](HttpConn& c) {
        if (c.read_request()) c.respond(200, R"({"choices":[{"message":{"content":"x"}}]})");
      },
      /*tls=*/true);
  std::string a = f.answer("ai_test", {{"baseUrl", server.url()}, {"apiKey", "k"}, {"model", "m"}});
  EXPECT_TRUE(a.starts_with("error: SSL certificate problem: self-signed certificate")) << a;
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace mk::test

/*
 * Tests how the command dispatcher decodes typed arguments and reports errors, and how it answers
 * each call. Fixture registers sync and async commands whose bodies read keys through Args. Any
 * key that is missing or has the wrong type becomes an error text naming the command and key. call
 * runs a command and returns its Result. dispatch takes a Call carrying a reply callback and
 * returns whether the name is registered. The last test checks that async calls sharing an id
 * start in the order they arrived.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/dispatcher.hpp"
#include "lib/panic.hpp"
#include "lib/runtime.hpp"

namespace mk {
namespace {

// A dispatcher with a few commands shaped like the real ones.
struct Fixture {
  Dispatcher d{Runtime::get()};
  Fixture() {
    d.add_sync("delete_host", [](const Args& a) -> Result<Json> {
      // The value is discarded; reading the key is what validates it. An absent or mistyped id
      // makes the call answer with an error naming this key.
      a.text("id");
      return Json(nullptr);
    });
    d.add_sync("log_frontend_error", [](const Args& a) -> Result<Json> {
      a.text("level");
      a.text("message");
      auto stack = a.optional_text("stack");
      return Json(stack ? *stack : "<none>");
    });
    d.add_sync("get_hosts", [](const Args&) -> Result<Json> { return Json::array(); });
    d.add_sync("resize_pty", [](const Args& a) -> Result<Json> {
      a.text("id");
      // u16 rejects 80.0 as a float, 70000 as too large and -1 as negative, but accepts 65535.
      return Json::array({a.u16("cols"), a.u16("rows")});
    });
    d.add_async("confirm_connection", [](const Args& a) -> asio::awaitable<Answer> {
      a.text("id");
      // boolean rejects the string "true"; only a JSON boolean passes.
      a.boolean("addToKnownHosts");
      co_return Json("connected");
    });
    d.add_async("resize_ssh", [](const Args& a) -> asio::awaitable<Answer> {
      a.text("id");
      // rows is read before cols here, while resize_pty reads cols first. With both missing, each
      // command reports the first key it reads.
      a.u16("rows");
      a.u16("cols");
      co_return Json(nullptr);
    });
    // A panic inside a sync body becomes the call's error text instead of escaping.
    d.add_sync("boom", [](const Args&) -> Result<Json> { panic("broken invariant"); });
    d.add_async("boom_async", [](const Args&) -> asio::awaitable<Answer> {
      // The throw comes before co_return, so the coroutine ends with an exception whose message
      // becomes the answer.
      throw std::runtime_error("task failed");
      co_return Json(nullptr);
    });
  }
};

std::string answer_text(const Result<Json>& r) {
  return r.ok() ? to_text(r.value()) : r.error();
}

TEST(Dispatcher, ArgumentDecodingTexts) {
  Fixture f;
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  } cases[] = {
      {"delete_host", "{}",
       "invalid args `id` for command `delete_host`: command delete_host missing required key id"},
      {"delete_host", R"({"id":null})",
       "invalid args `id` for command `delete_host`: invalid type: null, expected a string"},
      {"delete_host", R"({"id":"a","state":1,"app":2})", "null"},
      {"resize_pty", R"({"id":"x"})",
       "invalid args `cols` for command `resize_pty`: command resize_pty missing required key "
       "cols"},
      {"resize_pty", R"({"id":"x","cols":80.0,"rows":1})",
       "invalid args `cols` for command `resize_pty`: invalid type: floating point `80.0`, "
       "expected "
       "u16"},
      {"resize_pty", R"({"id":"x","cols":70000,"rows":1})",
       "invalid args `cols` for command `resize_pty`: invalid value: integer `70000`, expected "
       "u16"},
      {"resize_pty", R"({"id":"x","cols":-1,"rows":1})",
       "invalid args `cols` for command `resize_pty`: invalid value: integer `-1`, expected u16"},
      {"resize_pty", R"({"id":"x","cols":80,"rows":65535})", "[80,65535]"},
      {"resize_ssh", R"({"id":"x"})",
       "invalid args `rows` for command `resize_ssh`: command resize_ssh missing required key "
       "rows"},
      {"confirm_connection", R"({"id":"x","addToKnownHosts":"true"})",
       "invalid args `addToKnownHosts` for command `confirm_connection`: invalid type: string "
       "\"true\", expected a boolean"},
      {"confirm_connection", R"({"id":"x","addToKnownHosts":true})", "\"connected\""},
      {"log_frontend_error", R"({"level":"error","message":"m"})", "\"<none>\""},
      {"log_frontend_error", R"({"level":"error","message":"m","stack":null})", "\"<none>\""},
      {"log_frontend_error", R"({"level":"error","message":"m","stack":5})",
       "invalid args `stack` for command `log_frontend_error`: invalid type: integer `5`, expected "
       "a string"},
      {"get_hosts", "[1,2]", "[]"},
      {"Get_hosts", "{}", "Command Get_hosts not found"},
      {" get_hosts", "{}", "Command  get_hosts not found"},
  };
  // Extra keys such as state and app are ignored, and a body that reads nothing accepts an array.
  // Name lookup is exact: a capital letter or a leading space gives "not found".
  for (const auto& c : cases) {
    EXPECT_EQ(answer_text(f.d.call(c.command, Json::parse(c.args))), c.answer)
        << c.command << " " << c.args;
  }
}

TEST(Dispatcher, BytesPayload) {
  Fixture f;
  // The promise carries the reply back from whichever thread answers; fut.get() blocks until it
  // does, so the captured promise outlives the callback.
  auto call_bytes = [&](const char* name) {
    std::promise<Result<Json>> p;
    auto fut = p.get_future();
    // The third Call field marks a bytes payload, which carries no keyed JSON arguments.
    bool known = f.d.dispatch(Call{name, Json(), true, [&](Result<Json> r) { p.set_value(r); }});
    EXPECT_TRUE(known);
    return fut.get();
  };
  // A command that reads no keys still succeeds on a bytes payload, while delete_host fails on its
  // first key.
  EXPECT_EQ(answer_text(call_bytes("get_hosts")), "[]");
  EXPECT_EQ(answer_text(call_bytes("delete_host")),
            "invalid args `id` for command `delete_host`: command delete_host expected a value for "
            "key id but the IPC call used a bytes payload");
}

TEST(Dispatcher, EveryCallAnswersExactlyOnceEvenWhenTheBodyThrows) {
  Fixture f;
  // call with only a name runs the body, and a panic or exception still yields one answer.
  EXPECT_EQ(answer_text(f.d.call("boom")), "broken invariant");
  EXPECT_EQ(answer_text(f.d.call("boom_async")), "task failed");
  // An unknown name is left to the shell: dispatch returns false and never replies.
  std::atomic<int> replies{0};
  // The counter confirms the reply callback never ran.
  EXPECT_FALSE(f.d.dispatch(Call{"nope", Json::object(), false, [&](Result<Json>) { ++replies; }}));
  EXPECT_EQ(replies, 0);
}

TEST(Dispatcher, AsyncCallsForOneSessionStartInArrivalOrder) {
  Dispatcher d{Runtime::get()};
  std::mutex mu;
  std::vector<int> started;
  // OrderBy::Id makes calls that share the same "id" start in arrival order, even though their
  // handlers are async.
  d.add_async(
      "write_ssh",
      [&](const Args& a) -> asio::awaitable<Answer> {
        {
          std::lock_guard lock(mu);
          // The lock guards started, since handlers are not assumed to run on one thread.
          started.push_back(std::stoi(a.text("data")));
        }
        co_return Json(nullptr);
      },
      OrderBy::Id);
  // Many calls on one id leave room for any reordering to show up.
  constexpr int kCalls = 2000;
  std::atomic<int> answered{0};
  for (int i = 0; i < kCalls; ++i) {
    d.dispatch(Call{"write_ssh", Json{{"id", "pane"}, {"data", std::to_string(i)}}, false,
                    [&](Result<Json>) { ++answered; }});
  }
  while (answered < kCalls) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Each handler pushes before it answers, so once all 2000 answers are counted every push has
  // happened.
  ASSERT_EQ(started.size(), size_t(kCalls));
  // started[i] == i means call i started i-th, matching dispatch order.
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(started[i], i);
}

}  // namespace
}  // namespace mk

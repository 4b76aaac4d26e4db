// The pure parts of the SSH session code: the split-character decoder, the shell reader's
// reasons on scripted message sequences and what it holds back, the SshConfig reader, the method
// table and the FIFO async mutex, and a batching channel inbox.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "lib/async_mutex.hpp"
#include "lib/json_utf8.hpp"
#include "lib/runtime.hpp"
#include "lib/utf8_stream.hpp"
#include "ssh/session/channel_inbox.hpp"
#include "ssh/session/connect_task.hpp"
#include "ssh/session/shell_reader.hpp"
#include "ssh/session/ssh_config.hpp"
#include "support/headless_app.hpp"

namespace mk {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacementEach) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xE4\xB8", R},  // truncated at the end: one
      {"\xE4\xB8"
       "a",
       R + "a"},                            // cut by an ASCII byte: one
      {"\xC0\xAF", R + R},                  // overlong lead byte: each byte
      {"\xED\xA0\x80", R + R + R},          // surrogate: E0..9F bound fails at once
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Utf8Stream, SplitCharactersArriveWholeAndTailFlushesAsReplacement) {
  // Chunks fed in order and the text each gives.
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> texts;
    std::string end;
  } cases[] = {
      {{"\xE4", "\xB8\xAD"}, {"", "\xE4\xB8\xAD"}, ""},
      {{"a\xE4\xB8",
        "\xAD"
        "b"},
       {"a",
        "\xE4\xB8\xAD"
        "b"},
       ""},
      {{"\xF0", "\x9F", "\x98", "\x80!"}, {"", "", "", "\xF0\x9F\x98\x80!"}, ""},
      {{"x\xE4\xB8"}, {"x"}, R},           // incomplete at the end of the stream
      {{"\xE4", "z"}, {"", R + "z"}, ""},  // the next chunk does not continue it
      {{"\xFF", "\xE4\xB8\xAD"}, {R, "\xE4\xB8\xAD"}, ""},
  };
  for (const auto& c : cases) {
    Utf8Stream s;
    for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(s.decode(c.chunks[i]), c.texts[i]);
    EXPECT_EQ(s.finish(), c.end);
  }
}

ChannelMsg data(std::string b) {
  return {ChannelMsg::Kind::Data, std::move(b), 0};
}
ChannelMsg ext(std::string b) {
  return {ChannelMsg::Kind::ExtData, std::move(b), 0};
}
ChannelMsg msg(ChannelMsg::Kind k, uint32_t status = 0) {
  return {k, {}, status};
}

// The shell's reader over a channel that delivers the script and then ends.
TEST(ShellReader, FirstEndingMessageGivesTheReason) {
  using K = ChannelMsg::Kind;
  struct Case {
    std::vector<ChannelMsg> script;
    std::string text;  // all output before the end
    std::string reason;
  } cases[] = {
      {{data("hi"), msg(K::Eof), msg(K::ExitStatus, 0), msg(K::Close)}, "hi", "eof"},
      {{msg(K::ExitStatus, 130), msg(K::Eof), msg(K::Close)}, "", "exit_status:130"},
      {{data("a"), msg(K::Close)}, "a", "close"},
      {{msg(K::ExitSignal), data("b"), msg(K::Eof)}, "b", "eof"},
      {{ext("err"), data("out"), msg(K::EndOfStream)}, "errout", "disconnected"},
      {{data(""), msg(K::ExitStatus, 4294967295u)}, "", "exit_status:4294967295"},
      {{data("x\xE4"), msg(K::Eof)}, "x" + R, "eof"},  // the kept tail flushes at the end
      {{data("cut")}, "cut", "disconnected"},          // the channel ends without a word
  };
  for (const auto& c : cases) {
    test::HeadlessApp app;
    auto sessions = std::make_shared<SessionMap>();
    auto inbox = std::make_shared<ChannelInbox>(nullptr);
    for (const auto& m : c.script) inbox->push(m);
    inbox->close();
    asio::co_spawn(Runtime::get().executor(),
                   channel_reader_task(
                       shell_output(app, "s", std::make_shared<OutputGate>(), sessions, 1), inbox),
                   asio::use_future)
        .get();
    std::string text, reason = "<none>";
    int closes = 0;
    for (const auto& e : app.events()) {
      if (e.name == "ssh_data_s") text += e.payload.get<std::string>();
      if (e.name == "ssh_close_s") reason = e.payload.get<std::string>(), ++closes;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(closes, 1);
  }
}

// A page that gives room only when the test says: each wait for room is held until released,
// until open() lets every wait pass.
class GatedApp : public test::HeadlessApp {
 public:
  void when_output_room(const std::string&, std::function<void()> then) override {
    {
      std::lock_guard l(mu_);
      if (!open_) {
        waiting_.push_back(std::move(then));
        cv_.notify_all();
        return;
      }
    }
    then();
  }
  // Waits for the next wait for room and lets it go on (false: none came).
  bool release_one() {
    std::function<void()> then;
    {
      std::unique_lock l(mu_);
      if (!cv_.wait_for(l, std::chrono::seconds(10), [&] { return !waiting_.empty(); })) {
        return false;
      }
      then = std::move(waiting_.front());
      waiting_.pop_front();
    }
    then();
    return true;
  }
  // Whether a wait for room comes (within a generous limit), without letting it go on.
  bool waiting() {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return !waiting_.empty(); });
  }
  void open() {
    std::deque<std::function<void()>> all;
    {
      std::lock_guard l(mu_);
      open_ = true;
      all.swap(waiting_);
    }
    for (auto& then : all) then();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> waiting_;
  bool open_ = false;
};

// The reader takes all the inbox holds at once and hands it on as the page makes room. Until it
// has, those bytes still count as queued: the stalled channel is not read again (which would
// pile libssh's whole backlog up behind the batch the reader still holds, all of it ahead of a
// Ctrl+C), and it is woken once they have gone.
TEST(ShellReader, DataItHoldsCountsAsQueuedUntilItHasGoneOn) {
  GatedApp app;
  std::atomic<int> wakes{0};
  auto inbox = std::make_shared<ChannelInbox>([&] { ++wakes; });
  constexpr size_t kPieces = 12;
  const size_t total = kPieces * TerminalOutput::kPiece;
  for (size_t i = 0; i < 3; ++i) inbox->push(data(std::string(total / 3, 'y')));
  inbox->set_stalled(true);  // what the connection thread does over the high-water mark
  auto done = asio::co_spawn(
      Runtime::get().executor(),
      channel_reader_task(
          shell_output(app, "s", std::make_shared<OutputGate>(), std::make_shared<SessionMap>(), 1),
          inbox),
      asio::use_future);
  size_t released = 0;
  while (released + 1 < kPieces && app.release_one()) ++released;
  EXPECT_EQ(released, kPieces - 1);
  EXPECT_TRUE(app.waiting());  // the whole batch taken, its last piece still held
  EXPECT_EQ(inbox->queued_bytes(), total);
  EXPECT_FALSE(inbox->has_room());
  EXPECT_EQ(wakes.load(), 0);

  app.open();
  inbox->push(msg(ChannelMsg::Kind::Eof));
  inbox->close();
  done.get();
  EXPECT_EQ(inbox->queued_bytes(), 0u);
  EXPECT_GT(wakes.load(), 0);
  size_t shown = 0;
  for (const auto& e : app.events()) {
    if (e.name == "ssh_data_s") shown += e.payload.get<std::string>().size();
  }
  EXPECT_EQ(shown, total);
}

std::string read_text(const char* json) {
  auto r = read_ssh_config(Json::parse(json));
  if (!r) return "error: " + r.error();
  const SshConfig& c = r.value();
  return c.id + "|" + c.host + "|" + std::to_string(c.port) + "|" + c.username + "|" +
         c.method.value_or("-") + "|" + c.password.value_or("-") + "|" + c.key_path.value_or("-");
}

TEST(SshConfigReader, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"id":"p","host":"h","port":22,"username":"u"})", "p|h|22|u|-|-|-"},
      {R"({"id":"p","host":"h","port":22,"username":"u","method":null,"keyPath":"k"})",
       "p|h|22|u|-|-|-"},
      {R"({"id":"p","host":"h","port":2,"username":"u","method":"key","password":"pw",
           "key_path":" k "})",
       "p|h|2|u|key|pw| k "},
      {R"({"id":"p","host":"h","username":"u"})", "error: missing field `port`"},
      {R"({"host":"h","port":1,"username":"u"})", "error: missing field `id`"},
      {R"({"id":"p","host":"h","port":65536,"username":"u"})",
       "error: invalid value: integer `65536`, expected u16"},
      {R"({"id":"p","host":"h","port":-1,"username":"u"})",
       "error: invalid value: integer `-1`, expected u16"},
      {R"({"id":"p","host":"h","port":"22","username":"u"})",
       "error: invalid type: string \"22\", expected u16"},
      {R"({"id":1,"host":"h","port":22,"username":"u"})",
       "error: invalid type: integer `1`, expected a string"},
      {R"(["p","h",22,"u",null,null,null])", "p|h|22|u|-|-|-"},
      {R"(["p","h",22,"u",null,null])",
       "error: invalid length 6, expected struct SshConfig with 7 elements"},
      {R"(["p","h",22,"u",null,null,null,null])",
       "error: invalid length 8, expected fewer elements in array"},
      {R"("p")", "error: invalid type: string \"p\", expected struct SshConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.json), c.want) << c.json;
}

TEST(ChooseAuth, MethodTable) {
  auto cfg = [](std::optional<std::string> method, std::optional<std::string> key,
                std::optional<std::string> pw) {
    SshConfig c;
    c.method = std::move(method);
    c.key_path = std::move(key);
    c.password = std::move(pw);
    return c;
  };
  using M = AuthMethod;
  struct Case {
    SshConfig c;
    M want;
    bool error;
  } cases[] = {
      {cfg("key", std::nullopt, "pw"), M::Key, true},
      {cfg("key", "k", std::nullopt), M::Key, false},
      {cfg("password", "", "pw"), M::Key, false},  // a present key path wins
      {cfg("Password", "k", "pw"), M::Key, false},
      {cfg("password", std::nullopt, std::nullopt), M::Password, false},
      {cfg(std::nullopt, std::nullopt, "pw"), M::Password, false},
      {cfg("KEY", std::nullopt, "pw"), M::Password, false},
      {cfg("agent", std::nullopt, std::nullopt), M::None, false},
      {cfg(std::nullopt, std::nullopt, std::nullopt), M::None, false},
  };
  for (const auto& c : cases) {
    AuthChoice got = choose_auth(c.c);
    EXPECT_EQ(got.method, c.want);
    EXPECT_EQ(!got.error.empty(), c.error);
  }
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
  AsyncMutex m;
  auto first = m.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(m.try_lock());
  std::mutex order_mu;
  std::vector<int> order;
  std::promise<void> all_done;
  std::atomic<int> left{5};
  // Each waiter queues while the lock is held; they run one after another.
  asio::strand<asio::any_io_executor> strand = asio::make_strand(Runtime::get().executor());
  for (int i = 0; i < 5; ++i) {
    asio::co_spawn(
        strand,
        [&, i]() -> asio::awaitable<void> {
          auto g = co_await m.lock();
          {
            std::lock_guard l(order_mu);
            order.push_back(i);
          }
          g.unlock();  // released before the test thread looks at the mutex again
          if (--left == 0) all_done.set_value();
        },
        asio::detached);
  }
  // Let every waiter reach the queue, then release.
  std::promise<void> queued;
  asio::post(strand, [&] { queued.set_value(); });
  queued.get_future().wait();
  first->unlock();
  all_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(m.try_lock());
}

// Everything queued for the reader right now (the inbox is never empty when this is called).
std::deque<ChannelMsg> take(ChannelInbox& inbox) {
  std::deque<ChannelMsg> out;
  asio::co_spawn(Runtime::get().executor(), inbox.next(out), asio::use_future).get();
  return out;
}

std::string shown(const std::deque<ChannelMsg>& msgs) {
  std::string s;
  for (const ChannelMsg& m : msgs) {
    using K = ChannelMsg::Kind;
    s += m.kind == K::Data          ? "D:" + m.bytes
         : m.kind == K::ExtData     ? "E:" + m.bytes
         : m.kind == K::Eof         ? "eof"
         : m.kind == K::EndOfStream ? "end"
                                    : "other";
    s += ' ';
  }
  return s;
}

TEST(ChannelInbox, BatchingJoinsDataUntilAnotherMessageAndKeepsOrder) {
  using K = ChannelMsg::Kind;
  ChannelInbox inbox(nullptr);
  inbox.batch_data();
  for (auto [kind, text] : std::vector<std::pair<K, std::string>>{
           {K::Data, "a"}, {K::Data, "b"}, {K::ExtData, "c"}, {K::Data, "d"}, {K::Data, "e"}}) {
    inbox.push({kind, text, 0});
  }
  // Only a change of stream has handed anything over so far.
  EXPECT_EQ(shown(take(inbox)), "D:ab E:c ");
  inbox.push({K::Eof, {}, 0});
  EXPECT_EQ(shown(take(inbox)), "D:de eof ");
  EXPECT_EQ(inbox.queued_bytes(), 0u);

  // A full batch goes at once; the close hands over what is left.
  inbox.push({K::Data, std::string(ChannelInbox::kBatchBytes, 'x'), 0});
  EXPECT_EQ(take(inbox).front().bytes.size(), ChannelInbox::kBatchBytes);
  inbox.push({K::Data, "tail", 0});
  inbox.close();
  EXPECT_EQ(shown(take(inbox)), "D:tail ");
}

}  // namespace
}  // namespace mk

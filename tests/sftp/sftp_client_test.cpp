// Our SFTP client against a scripted server in the test: replies the real server never sends
// (hostile names, short and reordered reads, broken packets, announced limits).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "lib/runtime.hpp"
#include "ssh/sftp/pipelined_io.hpp"
#include "ssh/sftp/sftp_client.hpp"
#include "ssh/sftp/transfer_tasks.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace mk::test {
namespace {

using namespace mk::sftp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Blocks the calling thread on a future until the coroutine finishes on the runtime's executor; an
// exception from the coroutine is rethrown by get(). The result travels inside an optional and is
// moved out at the end.
template <class T>
T run(asio::awaitable<T> a) {
  auto wrap = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
    co_return co_await std::move(inner);
  };
  return std::move(
      *asio::co_spawn(Runtime::get().executor(), wrap(std::move(a)), asio::use_future).get());
}

// One request as the server sees it.
struct Request {
  // The SFTP packet type byte.
  uint8_t type;
  // The request id, which every reply must echo.
  uint32_t id;
  // Filled with body.substr(5): one type byte plus four id bytes are skipped.
  std::string body;  // the fields after the id
};

// With an empty fields callback the packet holds only the type and id, which gives the truncated
// status used below.
std::string reply(uint8_t type, uint32_t id, const std::function<void(PacketWriter&)>& fields) {
  PacketWriter w(type);
  w.u32(id);
  if (fields) fields(w);
  return w.take();
}
// Writes the code, the message and an empty language tag.
std::string status(uint32_t id, uint32_t code, const std::string& msg) {
  return reply(kStatus, id, [&](PacketWriter& w) { w.u32(code).str(msg).str(""); });
}
std::string handle(uint32_t id, const std::string& h) {
  return reply(kHandle, id, [&](PacketWriter& w) { w.str(h); });
}
// Each entry is written with the longname "long" and an attribute block that carries only the
// permissions flag and the mode.
std::string names(uint32_t id, const std::vector<std::pair<std::string, uint32_t>>& entries) {
  return reply(kName, id, [&](PacketWriter& w) {
    w.u32(static_cast<uint32_t>(entries.size()));
    for (const auto& [name, mode] : entries)
      w.str(name).str("long").u32(kAttrPermissions).u32(mode);
  });
}

// Returned by a script: the server closes the stream instead of answering.
const std::string kHangUp = "<hang up>";

// A server whose answers come from `respond`, which sees every request (after the handshake)
// and returns the bytes to send back. With `reverse`, the replies to the requests of one write
// go back in reverse order; with a `gap`, replies go out one per gap, like a slow link.
class ScriptedServer : public Transport {
 public:
  using Respond = std::function<std::string(const Request&)>;
  // The Incoming stream is shared with the Client, and every reply is pushed into it.
  ScriptedServer(std::shared_ptr<Incoming> in, Respond respond, std::string extensions,
                 bool reverse, std::chrono::milliseconds gap = {})
      : in_(std::move(in)),
        respond_(std::move(respond)),
        extensions_(std::move(extensions)),
        reverse_(reverse),
        gap_(gap) {}
  // Setting stop under the lock and notifying wakes the trickle thread from either of its waits;
  // without it, join would block forever.
  ~ScriptedServer() override {
    {
      std::lock_guard l(queue_->mu);
      queue_->stop = true;
    }
    queue_->cv.notify_all();
    if (trickle_.joinable()) trickle_.join();
  }

  // One write may carry part of a packet or several packets, so bytes pile up in buf_ and only
  // whole length-prefixed packets are taken off the front.
  asio::awaitable<Status> write(std::string bytes) override {
    buf_ += bytes;
    std::string out;
    std::vector<std::string> replies;
    while (buf_.size() >= 4) {
      PacketReader head(std::string_view(buf_).substr(0, 4));
      uint32_t len = head.u32();
      // The packet is not complete yet; its bytes wait in buf_ for the next write.
      if (buf_.size() < 4 + len) break;
      std::string body = buf_.substr(4, len);
      buf_.erase(0, 4 + len);
      PacketReader rd(body);
      uint8_t type = rd.u8();
      // INIT is answered at once with version 3, followed by the configured extension pairs.
      if (type == kInit) {
        PacketWriter w(kVersion);
        w.u32(3);
        std::string packet = w.take() + extensions_;
        // Fix the length for the appended extension pairs.
        uint32_t n = static_cast<uint32_t>(packet.size() - 4);
        // Rewrites the big-endian length prefix, so n = 0x105 becomes the bytes 00 00 01 05.
        for (int i = 0; i < 4; ++i) packet[i] = static_cast<char>(n >> (24 - 8 * i));
        out += packet;
        continue;
      }
      uint32_t id = rd.u32();
      std::string answer = respond_(Request{type, id, body.substr(5)});
      // Closes the client's stream instead of replying. Replies already gathered in this write are
      // dropped, and any bytes still in buf_ stay unparsed.
      if (answer == kHangUp) {
        in_->close();
        co_return Status{};
      }
      replies.push_back(std::move(answer));
    }
    // Reversal only reorders the replies to packets that arrived in this same write.
    if (reverse_) std::reverse(replies.begin(), replies.end());
    // In gap mode the VERSION bytes go out immediately, while the replies are queued for the
    // trickle thread. A write that yields no replies falls through to the plain path below.
    if (gap_.count() && !replies.empty()) {
      if (!out.empty()) in_->push({std::move(out), std::chrono::steady_clock::now()});
      // The thread is started once and holds its own shared pointers to the stream and the queue.
      if (!trickle_.joinable()) {
        trickle_ = std::thread([in = in_, q = queue_, gap = gap_] {
          std::unique_lock l(q->mu);
          for (;;) {
            // Waits for a reply or stop, then waits a full gap, waking early only for stop. It
            // pushes one reply per gap, so twelve replies take about twelve gaps.
            q->cv.wait(l, [&] { return q->stop || !q->replies.empty(); });
            if (q->stop) return;
            q->cv.wait_for(l, gap, [&] { return q->stop; });
            if (q->stop) return;
            in->push({std::move(q->replies.front()), std::chrono::steady_clock::now()});
            q->replies.pop_front();
          }
        });
      }
      {
        std::lock_guard l(queue_->mu);
        for (std::string& r : replies) queue_->replies.push_back(std::move(r));
      }
      queue_->cv.notify_all();
      co_return Status{};
    }
    // Without a gap, all replies from this write go out as one push.
    for (const std::string& r : replies) out += r;
    if (!out.empty()) in_->push({std::move(out), std::chrono::steady_clock::now()});
    co_return Status{};
  }
  void finish() override { in_->close(); }

 private:
  std::shared_ptr<Incoming> in_;
  Respond respond_;
  std::string extensions_;
  bool reverse_;
  std::chrono::milliseconds gap_;
  std::string buf_;
  // Shared by write and the trickle thread, and guarded by mu.
  struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> replies;
    bool stop = false;
  };
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::thread trickle_;
};

// limit bounds how long a request waits; the 200 ms cases below end in "Timeout". A failed
// handshake is recorded as a test failure, but the client is still returned.
std::unique_ptr<Client> client(ScriptedServer::Respond respond, std::string extensions = {},
                               Client::Clock::duration limit = 10s, bool reverse = false,
                               std::chrono::milliseconds gap = {}) {
  auto in = Incoming::make();
  auto c = std::make_unique<Client>(
      std::make_unique<ScriptedServer>(in, std::move(respond), std::move(extensions), reverse, gap),
      in, limit);
  Status st = run(c->handshake());
  EXPECT_TRUE(st) << st.error();
  return c;
}

// Encodes a name/data pair as two SFTP strings by writing a throwaway packet and cutting its
// 4-byte length and type byte.
std::string ext(const std::string& name, const std::string& data) {
  PacketWriter w(0);
  w.str(name).str(data);
  return w.take().substr(5);
}

// Each case gets a fresh client with a 200 ms limit. Status code 2 reads "No such file", code 8
// reads "Operation unsupported" and an unknown code reads "Unknown". A wrong packet type, an
// unknown id, a 0x7fffffff length, a zero length or a status with no fields all become "Unexpected
// packet".
TEST(SftpClient, RepliesBecomeTheirTexts) {
  struct Case {
    const char* what;
    std::function<std::string(const Request&)> respond;
    std::string answer;
  };
  // Sends fixed bytes whatever the request is.
  auto raw = [](std::string bytes) { return [bytes](const Request&) { return bytes; }; };
  const Case cases[] = {
      {"ok", [](const Request& r) { return status(r.id, 0, "fine"); }, "ok"},
      {"status", [](const Request& r) { return status(r.id, 2, "gone"); }, "No such file: gone"},
      {"status 8", [](const Request& r) { return status(r.id, 8, ""); }, "Operation unsupported: "},
      {"status 99", [](const Request& r) { return status(r.id, 99, "odd"); }, "Unknown: odd"},
      {"wrong kind", [](const Request& r) { return handle(r.id, "h"); }, "Unexpected packet"},
      {"unknown id", [](const Request& r) { return status(r.id + 7, 0, ""); }, "Unexpected packet"},
      {"oversize", raw(std::string("\x7f\xff\xff\xff\x65", 5)), "Unexpected packet"},
      {"empty packet", raw(std::string("\0\0\0\0", 4)), "Unexpected packet"},
      {"cut status", [](const Request& r) { return reply(kStatus, r.id, {}); },
       "Unexpected packet"},
      {"silence", [](const Request&) { return std::string(); }, "Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cl = client(c.respond, {}, 200ms);
    Status st = run(cl->remove("x"));
    EXPECT_EQ(st ? std::string("ok") : st.error(), c.answer);
  }
}

// The limit counts silence on the stream, not a request's age. With a 300 ms limit and one reply
// per 100 ms, twelve 64 KiB writes finish even though the last reply comes about 1.2 s after its
// request.
TEST(SftpClient, ARequestQueuedBehindOthersWaitsWhileRepliesFlow) {
  // Twelve writes in flight; the server answers one every 100 ms, so the last answer comes
  // 1.2 s after it was sent, far past the 300 ms limit, while the server is never silent.
  auto cl = client(
      [](const Request& r) { return r.type == kOpen ? handle(r.id, "h") : status(r.id, 0, ""); },
      {}, 300ms, false, 100ms);
  Result<std::string> h = run(cl->open("f", kOpenWrite));
  ASSERT_TRUE(h);
  FileWriter w(*cl, *h, 1 << 20);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(run(w.put(std::string(65536, 'x'))));
  Status st = run(w.finish());
  EXPECT_TRUE(st) << st.error();
  // Silence while a request is outstanding is still a timeout.
  auto quiet = client([](const Request&) { return std::string(); }, {}, 300ms);
  // With nothing coming back, the wait ends after 300 ms.
  EXPECT_EQ(run(quiet->mkdir("d")).error(), "Timeout");
}

TEST(SftpClient, StreamEndAndAbort) {
  auto cl = client([&](const Request&) { return kHangUp; });
  // Once the stream has ended, each later request fails the same way without waiting.
  EXPECT_EQ(run(cl->mkdir("d")).error(), "recv none message");
  EXPECT_EQ(run(cl->mkdir("d")).error(), "recv none message");

  // An abort ends a wait at once and every later request.
  auto quiet = client([](const Request&) { return std::string(); });
  // The aborter can be called from another thread, and its text becomes the error of the waiting
  // request and of every later one.
  auto abort = quiet->aborter("Not connected");
  std::thread t([abort] {
    // The 50 ms sleep lets rmdir start waiting before the abort arrives.
    std::this_thread::sleep_for(50ms);
    abort();
  });
  EXPECT_EQ(run(quiet->rmdir("d")).error(), "Not connected");
  t.join();
  EXPECT_EQ(run(quiet->rmdir("d")).error(), "Not connected");
}

// The four announced values are, in order, 4000 for the packet size, 700 for reads, 1000 for
// writes and 1 for open handles, as the checks below confirm.
TEST(SftpClient, AnnouncedLimitsBoundRequests) {
  PacketWriter limits(0);
  limits.u64(4000).u64(700).u64(1000).u64(1);
  std::string limits_fields = limits.take().substr(5);
  std::vector<size_t> writes;
  auto cl = client(
      [&](const Request& r) {
        PacketReader rd(r.body);
        switch (r.type) {
          case kExtended:
            // The client asks for the limits only because the handshake announced the extension.
            EXPECT_EQ(rd.str(), "limits@openssh.com");
            return reply(kExtendedReply, r.id, [&](PacketWriter& w) {
              PacketReader l(limits_fields);
              for (int i = 0; i < 4; ++i) w.u64(l.u64());
            });
          case kOpen:
            return handle(r.id, "h1");
          case kWrite: {
            // Skips the handle and the offset, then records the data length.
            rd.str();
            rd.u64();
            writes.push_back(rd.str().size());
            return status(r.id, 0, "");
          }
          default:
            return status(r.id, 0, "");
        }
      },
      ext("limits@openssh.com", "1"));
  EXPECT_EQ(cl->max_write(), 1000u);
  EXPECT_EQ(cl->max_read(), 700u);
  Result<std::string> h = run(cl->open("f", kOpenWrite));
  ASSERT_TRUE(h);
  // With one open handle allowed, a second open fails before anything is sent.
  EXPECT_EQ(run(cl->open("g", kOpenWrite)).error(), "Handle limit reached");
  {
    FileWriter w(*cl, *h, 1 << 20);
    EXPECT_TRUE(run(w.put(std::string(2500, 'x'))));
    EXPECT_TRUE(run(w.finish()));
  }
  // The 2500 bytes are split by the write limit into 1000, 1000 and 500.
  EXPECT_EQ(writes, (std::vector<size_t>{1000, 1000, 500}));
  EXPECT_TRUE(run(cl->close(*h)));
  EXPECT_TRUE(run(cl->open("g", kOpenWrite)));  // the handle was given back
  // 5013 = 1 type byte + 4 id + 4 string length + 5000 path + 4 attribute flags; the 4-byte length
  // prefix is not counted.
  EXPECT_EQ(run(cl->mkdir(std::string(5000, 'p'))).error(),
            "Limit exceeded: packet of 5013 bytes, the server takes at most 4000");
}

// The server returns about half of each read, and the replies to one write come back in reverse
// order. The reader still has to hand out the file in order and in chunks of at most 65536 bytes.
TEST(SftpClient, ReaderHandsOutShortAndReorderedRepliesInFileOrder) {
  const std::string file = [] {
    std::string s;
    for (int i = 0; s.size() < 300'000; ++i) s += std::to_string(i) + ",";
    return s;
  }();
  auto cl = client(
      [&](const Request& r) -> std::string {
        if (r.type == kOpen) return handle(r.id, "h");
        if (r.type != kRead) return status(r.id, 0, "");
        PacketReader rd(r.body);
        rd.str();
        uint64_t off = rd.u64();
        uint32_t len = rd.u32();
        if (off >= file.size()) return status(r.id, kEof, "EOF");
        // At most about half of what was asked.
        std::string data = file.substr(off, std::min<uint32_t>(len / 2 + 1, len));
        return reply(kData, r.id, [&](PacketWriter& w) { w.str(data); });
      },
      {}, 10s, /*reverse=*/true);
  Result<std::string> h = run(cl->open("f", kOpenRead));
  ASSERT_TRUE(h);
  FileReader reader(*cl, *h, 65536, 3 * 65536);
  std::string got;
  for (;;) {
    Result<std::string_view> chunk = run(reader.next());
    ASSERT_TRUE(chunk) << chunk.error();
    // An empty chunk marks the end of the file.
    if (chunk->empty()) break;
    EXPECT_LE(chunk->size(), 65536u);
    got += *chunk;
  }
  // EXPECT_TRUE keeps a failure from printing both strings of about 300 kB.
  EXPECT_TRUE(got == file);
}

// A remote tree of one folder whose listing comes in two batches.
ScriptedServer::Respond tree_server(std::vector<std::pair<std::string, uint32_t>> first,
                                    std::vector<std::pair<std::string, uint32_t>> second) {
  // The counter lives on the heap, so every copy of the returned function shares it. Each OPENDIR
  // resets it: READDIR then yields first, second and EOF. A READ at offset 0 gives "data", and any
  // later offset gives EOF.
  auto step = std::make_shared<int>(0);
  return [=](const Request& r) -> std::string {
    switch (r.type) {
      case kOpendir:
        *step = 0;
        return handle(r.id, "dir");
      case kReaddir:
        ++*step;
        if (*step == 1) return names(r.id, first);
        if (*step == 2) return names(r.id, second);
        return status(r.id, kEof, "");
      case kOpen:
        return handle(r.id, "file");
      case kRead: {
        PacketReader rd(r.body);
        rd.str();
        if (rd.u64() > 0) return status(r.id, kEof, "");
        return reply(kData, r.id, [](PacketWriter& w) { w.str("data"); });
      }
      default:
        return status(r.id, 0, "");
    }
  };
}

TEST(SftpClient, NameRepliesAndListingsAreChecked) {
  auto count_beyond_packet = [](const Request& r) {
    // The reply announces three names but carries one, which makes the packet too short.
    return reply(kName, r.id, [](PacketWriter& w) { w.u32(3).str("only").str("").u32(0); });
  };
  EXPECT_EQ(run(client(count_beyond_packet)->realpath(".")).error(), "Unexpected packet");
  EXPECT_EQ(run(client(count_beyond_packet)->read_dir(".")).error(), "Unexpected packet");

  auto twice = client(tree_server({{"a", 0100644}, {"b", 0100644}}, {{"a", 040755}}));
  // "a" appears in both batches.
  EXPECT_EQ(run(twice->read_dir(".")).error(), "Duplicate name in folder listing: a");
  auto many = client(tree_server({{"a", 0100644}, {"b", 0100644}}, {{"c", 0100644}}));
  // The second argument caps the entry count; three entries exceed a cap of 2.
  EXPECT_EQ(run(many->read_dir(".", 2)).error(), "Too many entries in folder (more than 2)");
}

TEST(SftpClient, ListingPutsLaterBatchesFirst) {
  auto cl = client(tree_server({{".", 040755}, {"a", 0100644}, {"b", 0100644}},
                               {{"..", 040755}, {"c", 040755}}));
  Result<std::vector<NameEntry>> all = run(cl->read_dir("/x"));
  ASSERT_TRUE(all);
  std::string order;
  for (const NameEntry& e : *all) order += e.name;
  // "." and ".." are dropped, and the second batch comes before the first.
  EXPECT_EQ(order, "cab");
}

TEST(SftpClient, DirectoryDownloadRefusesNamesThatLeaveTheTarget) {
  const char* hostile[] = {"../evil", "a/b", "/etc/x", ""};
  for (const char* bad : hostile) {
    SCOPED_TRACE(bad);
    TempDir tmp("mk-sftp-names");
    auto cl = client(tree_server({{"fine", 0100644}}, {{bad, 0100644}}));
    // The hostile name is in the second batch, which is listed first, so it is refused before
    // "fine" is fetched. The target folder exists but stays empty.
    Status st = run(copy_remote_tree(*cl, "remote", (tmp.path() / "target").string()));
    EXPECT_EQ(st ? std::string("ok") : st.error(), "Invalid filename");
    // The later batch is listed first: nothing was written.
    EXPECT_TRUE(fs::is_empty(tmp.path() / "target"));
  }
  // NUL inside a name, and a folder named "..".
  TempDir tmp("mk-sftp-names");
  // The pointer-and-length constructor keeps the embedded NUL.
  auto nul = client(tree_server({{std::string("x\0y", 3), 0100644}}, {}));
  EXPECT_EQ(run(copy_remote_tree(*nul, "r", (tmp.path() / "t1").string())).error(),
            "Invalid filename");
  auto dots = client(tree_server({{"ok", 0100644}, {"..", 040755}}, {}));
  // A folder named ".." is skipped rather than refused.
  EXPECT_TRUE(run(copy_remote_tree(*dots, "r", (tmp.path() / "t2").string())));
  EXPECT_EQ(read_text_file(tmp.path() / "t2" / "ok"), "data");
  // A name that is not UTF-8 is only bytes here: it lands inside the target.
  auto odd = client(tree_server({{"odd\xff", 0100644}}, {}));
  EXPECT_TRUE(run(copy_remote_tree(*odd, "r", (tmp.path() / "t3").string())));
  EXPECT_EQ(read_text_file(tmp.path() / "t3" / "odd\xff"), "data");
}

TEST(SftpClient, FolderDownloadWithSeveralFilesInFlightReportsTheFirstFailureInListingOrder) {
  // Twelve files in one listing; "f04" and "f09" are refused. Several files are in flight at
  // once, and whichever refusal comes back first, the earlier file's is the answer.
  std::vector<std::pair<std::string, uint32_t>> entries;
  // Zero-padding gives f00 to f11.
  for (int i = 0; i < 12; ++i)
    entries.push_back({"f" + std::string(i < 10 ? "0" : "") + std::to_string(i), 0100644});
  // The flag makes the first READDIR return every entry and later ones return EOF. It is reset
  // before the second run so the same script can be used again.
  auto listed = std::make_shared<bool>(false);
  // entries is captured by reference, so the erasures below change what the second client lists.
  auto serve = [&, listed](const Request& r) -> std::string {
    PacketReader rd(r.body);
    switch (r.type) {
      case kOpendir:
        return handle(r.id, "dir");
      case kReaddir:
        if (std::exchange(*listed, true)) return status(r.id, kEof, "");
        return names(r.id, entries);
      case kOpen: {
        std::string path = rd.str();
        // Code 2 reads "No such file" and code 3 reads "Permission denied".
        if (path.ends_with("f09")) return status(r.id, 2, "f09 gone");
        if (path.ends_with("f04")) return status(r.id, 3, "f04 refused");
        // The handle is the path itself, so each file's data reads "data of r/fNN".
        return handle(r.id, path);
      }
      case kRead: {
        std::string h = rd.str();
        if (rd.u64() > 0) return status(r.id, kEof, "");
        return reply(kData, r.id, [&](PacketWriter& w) { w.str("data of " + h); });
      }
      default:
        return status(r.id, 0, "");
    }
  };
  TempDir tmp("mk-sftp-many");
  auto cl = client(serve, {}, 10s, /*reverse=*/true);
  Status st = run(copy_remote_tree(*cl, "r", (tmp.path() / "t").string()));
  // f04 comes before f09 in the listing, so its refusal wins even with reversed replies.
  EXPECT_EQ(st ? std::string("ok") : st.error(), "Permission denied: f04 refused");
  // The files before the refused one are complete.
  for (const char* name : {"f00", "f01", "f02", "f03"})
    EXPECT_EQ(read_text_file(tmp.path() / "t" / name), std::string("data of r/") + name);

  *listed = false;
  entries.erase(entries.begin() + 4);
  // After f04 is erased at index 4, f09 has moved from index 9 to index 8.
  entries.erase(entries.begin() + 8);
  // A client without reversal or a gap.
  auto fine = client(serve);
  ASSERT_TRUE(run(copy_remote_tree(*fine, "r", (tmp.path() / "u").string())));
  for (const auto& [name, mode] : entries)
    EXPECT_EQ(read_text_file(tmp.path() / "u" / name), "data of r/" + name);
}

}  // namespace
}  // namespace mk::test

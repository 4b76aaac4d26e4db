#pragma once
// Our SFTP version 3 client. It speaks the protocol as bytes over a Transport (in the program, an
// SSH channel with the "sftp" subsystem) and keeps its own table of outstanding request ids, so
// callers may have many requests in flight and collect each reply by its id. Several coroutines
// may use a client at once when they all run on one strand (one thread at a time); only the
// aborter may be called from elsewhere.
//
// Error texts: "{status name}: {server message}" for a failure status, "I/O: {}" when the
// stream fails, "Timeout" after the reply limit, "Limit exceeded: {}" for a request above a
// limit the server announced, "Unexpected packet" for a reply of the wrong kind (or malformed),
// "recv none message" when the stream ends before the reply, "Handle limit reached" and
// "no file" as bare texts.
//
// "Timeout" means the server sent nothing for the reply limit (10 s) while the awaited request
// was outstanding: replies to other requests count as progress, so a request queued behind
// others on a slow link does not time out while data still flows. A lone request (and the
// handshake) therefore still has its 10 s. The limit counts from when bytes arrived (their
// stamp), not from when the client took them, and what already waits is taken before judging:
// a caller that stalls locally (a slow disk) never sees a "Timeout" for it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio.hpp>

#include "lib/mailbox.hpp"
#include "lib/result.hpp"
#include "ssh/sftp/sftp_wire.hpp"

namespace mk::sftp {

// Read and write sizes without a limit from the server.
inline constexpr uint32_t kDefaultMaxIo = 261'120;
// The longest packet taken from the server.
inline constexpr uint32_t kMaxIncoming = 1u << 20;
// Entries one listing may hold; more is refused with a clear text.
inline constexpr size_t kMaxListing = 500'000;
// Transfers keep about this much of the measured rate in flight, at least kMinInFlight.
inline constexpr std::chrono::seconds kInFlightTime{2};
inline constexpr uint64_t kMinInFlight = 64 * 1024;

struct Limits {
  uint64_t max_packet = 0;  // 0: not announced
  uint64_t max_read = 0;
  uint64_t max_write = 0;
  uint64_t max_handles = 0;
};

// A reply: its type and the fields after the request id.
struct Reply {
  uint8_t type = 0;
  std::string body;
};

struct NameEntry {
  std::string name;  // raw bytes as the server sent them
  Attrs attrs;
};

// Where the client's packets go.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual asio::awaitable<Status> write(std::string bytes) = 0;
  // Lets go of the stream (end of file to the server); not awaited.
  virtual void finish() = 0;
  // A callable (any thread, also after the transport is gone) that makes a write waiting for
  // the peer give up; used when the client is aborted.
  virtual std::function<void()> interrupter() { return {}; }
};

// What the server sends: byte chunks in order, each stamped when it arrived; the mailbox closes
// when the stream ends.
struct Arrival {
  std::string bytes;
  std::chrono::steady_clock::time_point at;
};
using Incoming = Mailbox<Arrival>;

class Client {
 public:
  using Clock = std::chrono::steady_clock;

  Client(std::unique_ptr<Transport> out, std::shared_ptr<Incoming> in,
         Clock::duration reply_limit = std::chrono::seconds(10));
  ~Client();  // lets go of the stream
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // INIT / VERSION, then the server's limits when it announces them.
  asio::awaitable<Status> handshake();

  // A callable (any thread, any time, also after the client is gone) that ends every wait of
  // the client, now and later, with `text`.
  std::function<void()> aborter(std::string text);

  const Limits& limits() const { return limits_; }
  uint32_t max_read() const;
  uint32_t max_write() const;

  // Requests, each awaited.
  asio::awaitable<Result<std::string>> realpath(const std::string& path);
  asio::awaitable<Result<Attrs>> stat(const std::string& path);
  // The attributes of the path itself (a link is not followed).
  asio::awaitable<Result<Attrs>> lstat(const std::string& path);
  asio::awaitable<Status> mkdir(const std::string& path);
  asio::awaitable<Status> rmdir(const std::string& path);
  asio::awaitable<Status> remove(const std::string& path);
  asio::awaitable<Status> rename(const std::string& from, const std::string& to);
  // A file handle.
  asio::awaitable<Result<std::string>> open(const std::string& path, uint32_t flags);
  // Closes a handle and waits for the server's status.
  asio::awaitable<Status> close(const std::string& handle);
  // The same in two steps, so that the close can go out behind requests still unanswered.
  asio::awaitable<Result<uint32_t>> send_close(const std::string& handle);
  asio::awaitable<Status> closed(uint32_t close_id);
  // Sends the close of a handle without waiting for its status.
  asio::awaitable<void> close_in_background(const std::string& handle);
  // Every entry of a directory but "." and "..": the entries of each later READDIR batch ahead
  // of the earlier ones, the server's order within a batch. More than `max_entries` entries
  // fail with "Too many entries in folder (more than N)".
  asio::awaitable<Result<std::vector<NameEntry>>> read_dir(const std::string& path,
                                                           size_t max_entries = kMaxListing);

  // Bytes to keep in flight: about kInFlightTime of the rate measured over the last second
  // (requests answered and their replies), at least kMinInFlight, at most `cap`.
  uint64_t in_flight_for(uint64_t cap);

  // The request layer under those, for pipelined transfers.
  uint32_t new_id();
  // Sends one whole packet (built with PacketWriter) whose request id is `id`.
  asio::awaitable<Status> send(uint32_t id, std::string packet);
  // Sends several packets at once (ids in `ids`).
  asio::awaitable<Status> send_many(const std::vector<uint32_t>& ids, std::string packets);
  // The reply to `id`: "Timeout" once the server has sent nothing for the reply limit since
  // the request went out (counted from when bytes arrived, after taking what waits).
  asio::awaitable<Result<Reply>> reply(uint32_t id);
  // The reply to `id` will be dropped when it comes.
  void forget(uint32_t id, bool closes_handle = false);
  // OK for a STATUS reply with code 0; its text for another code; "Unexpected packet" else.
  static Status status_of(const Reply& r);
  // For a reply that should be of type `expected`: nothing when it is; else the failure of a
  // STATUS reply ("Unexpected packet" for an OK one) or "Unexpected packet" for another type.
  static std::optional<Error> not_of_type(uint8_t expected, const Reply& r);

 private:
  struct Shared {
    std::mutex mu;
    std::optional<std::string> abort_text;
    std::shared_ptr<Incoming> in;
  };
  struct Pending {
    Clock::time_point sent;
    size_t bytes = 0;  // the request's size, counted as moved when it is answered
    bool forgotten = false;
    bool closes_handle = false;
  };
  struct Mark {
    Clock::time_point at;
    uint64_t moved;
  };

  asio::awaitable<Result<Reply>> request(uint32_t id, std::string packet);
  asio::awaitable<Status> simple(uint8_t type, const std::string& path);
  asio::awaitable<Result<Attrs>> attrs_of(uint8_t type, const std::string& path);
  // A request of `type` for `path` whose reply should be of type `expected` (see not_of_type).
  asio::awaitable<Result<Reply>> path_request(uint8_t type, const std::string& path,
                                              uint8_t expected);
  // The deadline of a wait for `id`: the reply limit after the later of its sending and the
  // last bytes received.
  Clock::time_point deadline_of(uint32_t id) const;
  void note_moved(uint64_t bytes, Clock::time_point now);
  std::optional<std::string> aborted() const;
  // Splits buffered bytes into packets; false on a protocol fault (sets failed_).
  bool take_packets();
  // Adds arrived bytes to the buffer and splits it into packets.
  void take(Arrival a);
  // Takes every chunk already waiting, without waiting; whether there was any.
  bool take_waiting();
  void deliver(uint32_t id, Reply r);

  std::unique_ptr<Transport> out_;
  std::shared_ptr<Shared> shared_;
  Clock::duration reply_limit_;
  Limits limits_;
  uint32_t last_id_ = 0;
  uint64_t open_handles_ = 0;
  std::unordered_map<uint32_t, Pending> pending_;
  std::unordered_map<uint32_t, Reply> arrived_;
  std::optional<Reply> version_;
  bool expect_version_ = false;
  std::string rbuf_;
  size_t rpos_ = 0;
  std::optional<std::string> failed_;  // the stream can carry no more replies
  Clock::time_point last_rx_{};        // when the newest bytes taken arrived
  // The rate measure: bytes of answered requests and their replies, marked every 100 ms.
  uint64_t moved_ = 0;
  std::deque<Mark> marks_;
  uint64_t rate_limit_ = 128 * 1024;  // the last figure of in_flight_for (before its cap)
  // One waiter at a time takes bytes from the stream; the others wait on these timers (each at
  // its own deadline) and are nudged whenever the taker has taken something or has left.
  bool receiving_ = false;
  std::vector<asio::steady_timer*> waiters_;
};

}  // namespace mk::sftp

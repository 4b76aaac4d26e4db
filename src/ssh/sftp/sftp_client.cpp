/*
 * Implements the client's request layer and its commands on top of it. Each request is entered in
 * pending_ under its id before its bytes are written. reply() lets one waiter at a time pull
 * arrivals from the Incoming mailbox; take() and take_packets() split them into packets, and
 * deliver() files each reply in arrived_, where the waiter for that id collects it, or drops it
 * when the id was forgotten. Once set, failed_ (a stream fault) or the abort text kept in Shared
 * ends every later send and wait. Answered bytes feed moved_ and marks_, from which in_flight_for
 * derives the amount to keep in flight. handshake() goes first: it arms the VERSION check and
 * loads the limits that max_read, max_write and open use.
 */
#include "ssh/sftp/sftp_client.hpp"

#include <algorithm>
#include <unordered_set>

#include "lib/json_utf8.hpp"

namespace mk::sftp {

namespace {

constexpr uint32_t kVersion3 = 3;
constexpr const char* kLimitsExtension = "limits@openssh.com";

Error unexpected() {
  return err("Unexpected packet");
}

// The smallest NAME entry: an empty name, an empty long name and no attributes.
constexpr size_t kMinNameEntry = 12;

// The count of a NAME reply, refused when the packet cannot hold that many entries.
std::optional<uint32_t> name_count(PacketReader& rd) {
  uint32_t count = rd.u32();
  // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 100 bytes
  // left at most 8 twelve-byte entries fit, so a count of 9 is refused before any entry is read; a
  // packet too short for the count fails through !rd.ok().
  if (!rd.ok() || count > rd.remaining() / kMinNameEntry) return std::nullopt;
  return count;
}

// note_moved adds a rate mark at most every 100 ms, in_flight_for trusts no rate until 20 ms after
// the first mark, and marks whose successor is a second old are dropped.
constexpr auto kMarkEvery = std::chrono::milliseconds(100);
constexpr auto kFirstSpan = std::chrono::milliseconds(20);
constexpr auto kRateSpan = std::chrono::seconds(1);

}  // namespace

Client::Client(std::unique_ptr<Transport> out, std::shared_ptr<Incoming> in,
               Clock::duration reply_limit)
    : out_(std::move(out)), shared_(std::make_shared<Shared>()), reply_limit_(reply_limit) {
  // The mailbox is kept in Shared, so an aborter, which holds only shared_, can still close it
  // after the Client is gone.
  shared_->in = std::move(in);
}

Client::~Client() {
  out_->finish();
}

std::function<void()> Client::aborter(std::string text) {
  // The lambda captures copies of shared_ and the transport's interrupter, never `this`, which is
  // what lets it run on any thread and outlive the client.
  return [shared = shared_, text = std::move(text), interrupt = out_->interrupter()] {
    {
      std::lock_guard l(shared->mu);
      // Only the first abort's text is kept; a later abort still closes the mailbox and interrupts
      // the write.
      if (!shared->abort_text) shared->abort_text = text;
    }
    shared->in->close();         // wakes a waiting reply()
    if (interrupt) interrupt();  // and a write waiting for the peer's window
  };
}

std::optional<std::string> Client::aborted() const {
  std::lock_guard l(shared_->mu);
  return shared_->abort_text;
}

uint32_t Client::max_read() const {
  // A limit of 0 means none was announced and falls back to kDefaultMaxIo. Reads stay 1024 bytes
  // under kMaxIncoming, leaving room for the reply's own fields within the packet length
  // take_packets accepts.
  uint64_t m = limits_.max_read ? limits_.max_read : kDefaultMaxIo;
  return static_cast<uint32_t>(std::min<uint64_t>(m, kMaxIncoming - 1024));
}

uint32_t Client::max_write() const {
  uint64_t m = limits_.max_write ? limits_.max_write : kDefaultMaxIo;
  return static_cast<uint32_t>(std::min<uint64_t>(m, kMaxIncoming));
}

uint32_t Client::new_id() {
  // After 4294967295 the counter wraps to 0 and is bumped once more, to 1.
  if (++last_id_ == 0) ++last_id_;  // 0 stands for the VERSION reply
  return last_id_;
}

asio::awaitable<Status> Client::send_many(const std::vector<uint32_t>& ids, std::string packets) {
  if (auto a = aborted()) co_return err(*a);
  if (failed_) co_return err(*failed_);
  auto now = Clock::now();
  // The very first request sets the first rate mark, with what has moved so far, so in_flight_for
  // measures from the first send.
  if (marks_.empty()) marks_.push_back({now, moved_});
  // Each id is charged an equal share of the batch for the rate measure: three packets of 300
  // bytes in all charge 100 each (integer division).
  const size_t each = ids.empty() ? 0 : packets.size() / ids.size();
  // Entries go in before the write is awaited: while it is suspended another waiter may take this
  // id's reply, and deliver() treats an id missing from pending_ as a protocol fault.
  for (uint32_t id : ids) pending_[id] = Pending{now, each};
  Status st = co_await out_->write(std::move(packets));
  if (!st) {
    // After an abort the abort text is reported; any other write failure is kept in failed_, so
    // every later request fails with it too.
    if (auto a = aborted()) co_return err(*a);
    failed_ = "I/O: " + st.error();
    co_return err(*failed_);
  }
  co_return Status{};
}

asio::awaitable<Status> Client::send(uint32_t id, std::string packet) {
  // The length field does not count itself.
  if (limits_.max_packet && packet.size() - 4 > limits_.max_packet) {
    // Checked before anything is registered or written: with max_packet 34000, a 34010-byte packet
    // carries 34006 bytes after its length field and is refused, leaving no pending entry.
    co_return err("Limit exceeded: packet of " + std::to_string(packet.size() - 4) +
                  " bytes, the server takes at most " + std::to_string(limits_.max_packet));
  }
  std::vector<uint32_t> ids(1, id);
  co_return co_await send_many(ids, std::move(packet));
}

void Client::forget(uint32_t id, bool closes_handle) {
  // A reply already in arrived_ is dropped now, and a close's handle counted as gone; otherwise
  // the pending entry is flagged so deliver() drops the reply when it comes. An unknown id is
  // ignored.
  if (arrived_.erase(id)) {
    if (closes_handle && open_handles_) --open_handles_;
    pending_.erase(id);
    return;
  }
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  it->second.forgotten = true;
  it->second.closes_handle = closes_handle;
}

void Client::note_moved(uint64_t bytes, Clock::time_point now) {
  moved_ += bytes;
  // Bytes always add to moved_, but a new mark is made only when 100 ms have passed since the last
  // one.
  if (!marks_.empty() && now - marks_.back().at < kMarkEvery) return;
  // Afterwards old marks are dropped from the front while the second one is at least a second old,
  // always keeping two, so the rate covers roughly the last second.
  marks_.push_back({now, moved_});
  while (marks_.size() > 2 && now - marks_[1].at >= kRateSpan) marks_.pop_front();
}

uint64_t Client::in_flight_for(uint64_t cap) {
  // The first mark is the first request: from a short while after it, what has moved since
  // tells the rate (a fast link reaches its cap at once, a slow one does not queue).
  const auto now = Clock::now();
  if (!marks_.empty() && now - marks_.front().at >= kFirstSpan) {
    double seconds = std::chrono::duration<double>(now - marks_.front().at).count();
    double rate = static_cast<double>(moved_ - marks_.front().moved) / seconds;
    // Example: 1,000,000 bytes moved in 0.5 s since the front mark is 2,000,000 B/s, times
    // kInFlightTime of 2 s gives 4,000,000. Before kFirstSpan has passed, the previous figure (at
    // first 128 KiB) stands.
    rate_limit_ = static_cast<uint64_t>(rate * static_cast<double>(kInFlightTime.count()));
  }
  // The lower bound is lowered to cap when cap is below kMinInFlight, so the bounds never cross: a
  // cap of 32 KiB yields 32 KiB whatever the rate.
  return std::clamp<uint64_t>(rate_limit_, std::min(kMinInFlight, cap), cap);
}

Client::Clock::time_point Client::deadline_of(uint32_t id) const {
  // Any bytes received move every waiter's deadline on; the handshake (id 0) and ids not pending
  // count only from last_rx_, which reply(0) sets to now.
  Clock::time_point from = last_rx_;
  if (id != 0) {
    auto it = pending_.find(id);
    if (it != pending_.end()) from = std::max(from, it->second.sent);
  }
  return from + reply_limit_;
}

void Client::deliver(uint32_t id, Reply r) {
  auto it = pending_.find(id);
  if (it == pending_.end()) {
    failed_ = "Unexpected packet";  // a reply to nothing we asked
    return;
  }
  // Counted with the arrival stamp of the bytes, not the time they are processed; both the
  // request's share and the reply body count as moved.
  note_moved(it->second.bytes + r.body.size(), last_rx_);
  // A forgotten reply still counts for the rate; for a background close it also lowers the handle
  // count.
  if (it->second.forgotten) {
    if (it->second.closes_handle && open_handles_) --open_handles_;
    pending_.erase(it);
    return;
  }
  // Held until reply(id) takes it, which also erases the pending entry.
  arrived_[id] = std::move(r);
}

bool Client::take_packets() {
  for (;;) {
    // Each packet is a 4-byte length and that many bytes; a partial packet stays in rbuf_ until
    // more arrives.
    size_t have = rbuf_.size() - rpos_;
    if (have < 4) break;
    PacketReader head(std::string_view(rbuf_).substr(rpos_, 4));
    uint32_t len = head.u32();
    // A length of 0 has no type byte and one above kMaxIncoming (1 MiB) cannot be taken; either
    // sets failed_, which every waiter then reports.
    if (len < 1 || len > kMaxIncoming) {
      failed_ = "Unexpected packet";
      return false;
    }
    if (have - 4 < len) break;
    std::string_view body(rbuf_.data() + rpos_ + 4, len);
    rpos_ += 4 + len;
    uint8_t type = static_cast<uint8_t>(body[0]);
    // VERSION carries no request id, so it is handled before the id is read, and is accepted only
    // while handshake() expects it, once.
    if (type == kVersion) {
      if (!expect_version_) {
        failed_ = "Unexpected packet";
        return false;
      }
      expect_version_ = false;
      version_ = Reply{type, std::string(body.substr(1))};
      continue;
    }
    // Every other packet needs its type byte and a 4-byte id, so at least 5 bytes.
    if (len < 5) {
      failed_ = "Unexpected packet";
      return false;
    }
    PacketReader idr(body.substr(1, 4));
    uint32_t id = idr.u32();
    deliver(id, Reply{type, std::string(body.substr(5))});
    if (failed_) return false;
  }
  // Consumed bytes are dropped when the buffer is used up, or else only once more than 64 KiB and
  // over half of it are consumed: 70,000 of 100,000 bytes are erased, 70,000 of 200,000 are kept
  // for now.
  if (rpos_ == rbuf_.size()) {
    rbuf_.clear();
    rpos_ = 0;
  } else if (rpos_ > (1u << 16) && rpos_ > rbuf_.size() / 2) {
    rbuf_.erase(0, rpos_);
    rpos_ = 0;
  }
  return true;
}

void Client::take(Arrival a) {
  // The newest stamp wins, so last_rx_ never moves back.
  last_rx_ = std::max(last_rx_, a.at);
  // An empty buffer takes the chunk by move instead of copying it.
  if (rbuf_.empty()) {
    rbuf_ = std::move(a.bytes);
    rpos_ = 0;
  } else {
    rbuf_ += a.bytes;
  }
  // The result is not used here: a fault sets failed_, which the loop in reply() checks on its
  // next turn.
  take_packets();
}

bool Client::take_waiting() {
  bool took = false;
  while (std::optional<Arrival> a = shared_->in->try_recv()) {
    take(std::move(*a));
    took = true;
  }
  return took;
}

asio::awaitable<Result<Reply>> Client::reply(uint32_t id) {
  const bool want_version = id == 0;
  if (want_version) last_rx_ = Clock::now();  // the handshake's limit runs from now
  // The others look again: their reply may have come, or one of them takes the stream.
  auto nudge_waiters = [this] {
    // Cancelling completes each waiter's async_wait at once (the error is swallowed), so it loops
    // and checks arrived_ again.
    for (asio::steady_timer* w : waiters_) w->cancel();
  };
  for (;;) {
    if (want_version) {
      // exchange clears version_, so the VERSION packet is handed out once.
      if (version_) co_return std::exchange(version_, std::nullopt).value();
    } else if (auto it = arrived_.find(id); it != arrived_.end()) {
      Reply r = std::move(it->second);
      arrived_.erase(it);
      pending_.erase(id);
      co_return r;
    }
    // A reply already arrived is returned even after an abort or a stream fault; only then are
    // those reported.
    if (auto a = aborted()) co_return err(*a);
    if (failed_) co_return err(*failed_);
    // What already waits is taken before judging (only while no other waiter takes the
    // stream): after a local stall the server's answers are there, stamped when they came.
    if (!receiving_ && take_waiting()) {
      nudge_waiters();
      continue;
    }
    // Recomputed on every turn: whatever the server sends moves it on.
    const Clock::time_point deadline = deadline_of(id);
    if (Clock::now() >= deadline) {
      // Forgetting the id lets a late reply be counted and dropped instead of lingering in
      // arrived_.
      if (!want_version) forget(id);
      co_return err("Timeout");
    }
    if (receiving_) {
      // Another waiter takes the stream: wait until it has taken something (or has left).
      asio::steady_timer nudge(co_await asio::this_coro::executor, deadline);
      // The timer is listed only while awaited and removed right after, so nudge_waiters never
      // cancels a timer that is gone.
      waiters_.push_back(&nudge);
      std::error_code ec;
      co_await nudge.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      std::erase(waiters_, &nudge);
      continue;
    }
    // The flag keeps every other waiter off the mailbox while this one is suspended in recv_until.
    receiving_ = true;
    auto got = co_await shared_->in->recv_until(deadline);
    receiving_ = false;
    // Whatever came, the others look again: their reply may be in arrived_, or one of them now
    // takes the stream.
    nudge_waiters();
    switch (got.status) {
      case RecvStatus::Value:
        take(std::move(*got.value));
        break;
      case RecvStatus::Closed:
        if (auto a = aborted()) co_return err(*a);
        // The stream ended without an abort: failed_ makes every waiter, now and later, fail with
        // this text.
        failed_ = "recv none message";
        break;
      case RecvStatus::Timeout:
        break;  // the deadline is checked above
    }
  }
}

Status Client::status_of(const Reply& r) {
  if (r.type != kStatus) return unexpected();
  PacketReader rd(r.body);
  // The STATUS body is a code and a message; a trailing language tag is not read.
  uint32_t code = rd.u32();
  std::string message = rd.str();
  if (!rd.ok()) return unexpected();
  if (code == kOk) return Status{};
  return err(status_name(code) + ": " + message);
}

std::optional<Error> Client::not_of_type(uint8_t expected, const Reply& r) {
  if (r.type == kStatus) {
    Status st = status_of(r);
    // An OK status where another type was expected counts as an unexpected packet.
    if (st) return unexpected();
    return failure_of(st);
  }
  if (r.type != expected) return unexpected();
  return std::nullopt;
}

asio::awaitable<Result<Reply>> Client::request(uint32_t id, std::string packet) {
  if (Status st = co_await send(id, std::move(packet)); !st) co_return failure_of(st);
  co_return co_await reply(id);
}

asio::awaitable<Status> Client::handshake() {
  // Set before INIT goes out, so take_packets accepts the VERSION packet whenever it arrives.
  expect_version_ = true;
  {
    PacketWriter w(kInit);
    w.u32(kVersion3);
    if (auto a = aborted()) co_return err(*a);
    Status st = co_await out_->write(w.take());
    // The abort text, when there is one, wins over the I/O error.
    if (!st) co_return err(aborted().value_or("I/O: " + st.error()));
  }
  Result<Reply> v = co_await reply(0);
  if (!v) co_return failure_of(v);
  PacketReader rd(v->body);
  rd.u32();  // the server's version: it answers in ours or fails later
  bool has_limits = false;
  // The rest of VERSION is extension pairs of name and data; only the presence of the limits
  // extension matters.
  while (rd.ok() && !rd.at_end()) {
    std::string name = rd.str();
    rd.str();
    if (name == kLimitsExtension) has_limits = true;
  }
  if (!rd.ok()) co_return unexpected();
  if (!has_limits) co_return Status{};

  uint32_t id = new_id();
  PacketWriter w(kExtended);
  w.u32(id).str(kLimitsExtension);
  Result<Reply> r = co_await request(id, w.take());
  if (!r) co_return failure_of(r);
  // A STATUS reply fails the handshake with its text, or on OK leaves the limits unannounced (all
  // 0).
  if (r->type == kStatus) co_return status_of(*r);
  if (r->type != kExtendedReply) co_return unexpected();
  PacketReader lr(r->body);
  Limits l;
  // Four 64-bit fields in this order; a short reply fails and limits_ stays unchanged.
  l.max_packet = lr.u64();
  l.max_read = lr.u64();
  l.max_write = lr.u64();
  l.max_handles = lr.u64();
  if (!lr.ok()) co_return unexpected();
  limits_ = l;
  co_return Status{};
}

asio::awaitable<Result<Reply>> Client::path_request(uint8_t type, const std::string& path,
                                                    uint8_t expected) {
  uint32_t id = new_id();
  PacketWriter w(type);
  w.u32(id).str(path);
  Result<Reply> r = co_await request(id, w.take());
  if (!r) co_return failure_of(r);
  if (std::optional<Error> e = not_of_type(expected, *r)) co_return std::move(*e);
  co_return std::move(*r);
}

asio::awaitable<Result<std::string>> Client::realpath(const std::string& path) {
  Result<Reply> r = co_await path_request(kRealpath, path, kName);
  if (!r) co_return failure_of(r);
  PacketReader rd(r->body);
  std::optional<uint32_t> count = name_count(rd);
  if (!count) co_return unexpected();
  // Only the first name of the reply is used; a reply with none is "no file".
  if (*count == 0) co_return err("no file");
  std::string name = rd.str();
  if (!rd.ok()) co_return unexpected();
  co_return name;
}

asio::awaitable<Result<Attrs>> Client::attrs_of(uint8_t type, const std::string& path) {
  Result<Reply> r = co_await path_request(type, path, kAttrs);
  if (!r) co_return failure_of(r);
  PacketReader rd(r->body);
  Attrs a = rd.attrs();
  if (!rd.ok()) co_return unexpected();
  co_return a;
}

asio::awaitable<Result<Attrs>> Client::stat(const std::string& path) {
  co_return co_await attrs_of(kStat, path);
}

asio::awaitable<Result<Attrs>> Client::lstat(const std::string& path) {
  co_return co_await attrs_of(kLstat, path);
}

asio::awaitable<Status> Client::simple(uint8_t type, const std::string& path) {
  uint32_t id = new_id();
  PacketWriter w(type);
  w.u32(id).str(path);
  // MKDIR carries an attributes field after the path; the other simple requests do not.
  if (type == kMkdir) w.no_attrs();
  Result<Reply> r = co_await request(id, w.take());
  if (!r) co_return failure_of(r);
  co_return status_of(*r);
}

asio::awaitable<Status> Client::mkdir(const std::string& path) {
  co_return co_await simple(kMkdir, path);
}

asio::awaitable<Status> Client::rmdir(const std::string& path) {
  co_return co_await simple(kRmdir, path);
}

asio::awaitable<Status> Client::remove(const std::string& path) {
  co_return co_await simple(kRemove, path);
}

asio::awaitable<Status> Client::rename(const std::string& from, const std::string& to) {
  uint32_t id = new_id();
  PacketWriter w(kRename);
  w.u32(id).str(from).str(to);
  Result<Reply> r = co_await request(id, w.take());
  if (!r) co_return failure_of(r);
  co_return status_of(*r);
}

namespace {
// A HANDLE reply's handle, or the failure.
Result<std::string> handle_of(const Reply& r) {
  if (std::optional<Error> e = Client::not_of_type(kHandle, r)) return std::move(*e);
  PacketReader rd(r.body);
  std::string h = rd.str();
  if (!rd.ok()) return unexpected();
  return h;
}
}  // namespace

asio::awaitable<Result<std::string>> Client::open(const std::string& path, uint32_t flags) {
  // Counted locally against the announced limit; 0 means no limit, so no check.
  if (limits_.max_handles && open_handles_ >= limits_.max_handles) {
    co_return err("Handle limit reached");
  }
  uint32_t id = new_id();
  PacketWriter w(kOpen);
  w.u32(id).str(path).u32(flags).no_attrs();
  Result<Reply> r = co_await request(id, w.take());
  if (!r) co_return failure_of(r);
  Result<std::string> h = handle_of(*r);
  // Only a handle actually received is counted.
  if (h) ++open_handles_;
  co_return h;
}

asio::awaitable<Result<uint32_t>> Client::send_close(const std::string& handle) {
  uint32_t id = new_id();
  PacketWriter w(kClose);
  w.u32(id).str(handle);
  // The id is returned so that closed() can be awaited later, after replies still outstanding.
  if (Status st = co_await send(id, w.take()); !st) co_return failure_of(st);
  co_return id;
}

asio::awaitable<Status> Client::closed(uint32_t id) {
  Result<Reply> r = co_await reply(id);
  if (!r) co_return failure_of(r);
  // The handle counts as gone once any reply comes, even a failure status.
  if (open_handles_) --open_handles_;
  co_return status_of(*r);
}

asio::awaitable<Status> Client::close(const std::string& handle) {
  Result<uint32_t> id = co_await send_close(handle);
  if (!id) co_return failure_of(id);
  co_return co_await closed(*id);
}

asio::awaitable<void> Client::close_in_background(const std::string& handle) {
  uint32_t id = new_id();
  PacketWriter w(kClose);
  w.u32(id).str(handle);
  Status sent = co_await send(id, w.take());
  // Only a close that went out is forgotten with closes_handle; the count then falls when its
  // reply is dropped, or at once if it already came.
  if (sent) forget(id, /*closes_handle=*/true);
}

asio::awaitable<Result<std::vector<NameEntry>>> Client::read_dir(const std::string& path,
                                                                 size_t max_entries) {
  if (limits_.max_handles && open_handles_ >= limits_.max_handles) {
    co_return err("Handle limit reached");
  }
  uint32_t id = new_id();
  PacketWriter w(kOpendir);
  w.u32(id).str(path);
  Result<Reply> opened = co_await request(id, w.take());
  if (!opened) co_return failure_of(opened);
  Result<std::string> handle = handle_of(*opened);
  if (!handle) co_return failure_of(handle);
  // The directory handle counts toward open_handles_ until it is closed.
  ++open_handles_;

  std::vector<std::vector<NameEntry>> batches;
  size_t listed = 0;
  // Each READDIR is awaited before the next goes out, until a STATUS with the EOF code ends the
  // listing.
  for (;;) {
    uint32_t rid = new_id();
    PacketWriter rw(kReaddir);
    rw.u32(rid).str(*handle);
    Result<Reply> r = co_await request(rid, rw.take());
    if (!r) co_return failure_of(r);
    if (r->type == kStatus) {
      PacketReader rd(r->body);
      // Any other status falls through to not_of_type, which turns it into its failure text.
      if (rd.u32() == kEof && rd.ok()) break;
    }
    if (std::optional<Error> e = not_of_type(kName, *r)) {
      co_await close_in_background(*handle);
      co_return std::move(*e);
    }
    PacketReader rd(r->body);
    std::optional<uint32_t> count = name_count(rd);
    if (!count) {
      co_await close_in_background(*handle);
      co_return unexpected();
    }
    // Refused before parsing while this batch could not fit even with "." and ".." in it: with the
    // default 500,000, a total of 500,003 entries is too many.
    if (listed + *count > max_entries + 2) {  // "." and ".." may be among them
      co_await close_in_background(*handle);
      co_return err("Too many entries in folder (more than " + std::to_string(max_entries) + ")");
    }
    std::vector<NameEntry> batch;
    for (uint32_t i = 0; i < *count && rd.ok(); ++i) {
      NameEntry e;
      e.name = rd.str();
      rd.str();  // the long listing text is not used
      e.attrs = rd.attrs();
      // An entry is kept only when fully read, and "." and ".." are never kept.
      if (rd.ok() && e.name != "." && e.name != "..") batch.push_back(std::move(e));
    }
    if (!rd.ok()) {
      co_await close_in_background(*handle);
      co_return unexpected();
    }
    listed += batch.size();
    // The exact check, counting only the kept entries.
    if (listed > max_entries) {
      co_await close_in_background(*handle);
      co_return err("Too many entries in folder (more than " + std::to_string(max_entries) + ")");
    }
    batches.push_back(std::move(batch));
  }
  // This close is awaited, so its failure fails the whole listing.
  if (Status st = co_await close(*handle); !st) co_return failure_of(st);

  std::vector<NameEntry> all;
  all.reserve(listed);
  // Later batches go first, each keeping the server's order within it.
  for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
    for (auto& e : *it) all.push_back(std::move(e));
  }
  // A name twice would make two entries of one (two downloads into one local file).
  std::unordered_set<std::string_view> seen;
  // The views point into `all`, which is not changed while the set is in use.
  seen.reserve(all.size());
  for (const NameEntry& e : all) {
    if (!seen.insert(e.name).second)
      co_return err("Duplicate name in folder listing: " + utf8_lossy(e.name));
  }
  co_return all;
}

}  // namespace mk::sftp

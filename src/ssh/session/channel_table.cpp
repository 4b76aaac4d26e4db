#include "ssh/session/channel_table.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

namespace mk {

namespace {
// The most bytes handed to libssh for one channel per loop round, so one busy channel cannot
// keep the others waiting.
constexpr size_t kWriteSlice = 256 * 1024;

// libssh widens a channel's window (to 1.28 MB) whenever data of one stream arrives while the
// window plus that stream's unread bytes are below 640,000 bytes, also after our close; what it
// keeps of the other stream does not count. So before our close goes out the window is made this
// wide (one window adjust, ahead of the close): what the server still sends until it takes our
// close cannot bring it that low, whichever stream it comes on.
constexpr uint32_t kCloseWindow = 4u << 20;

// The most libssh may hold for a stalled channel before we close it. A server keeps to the
// window, but libssh widens it again for stderr that comes after half a window of stdout it
// keeps for us, so a command writing both streams to a reader that has stopped would fill memory
// without end; keeping to the window, a stall holds at most about 1.3 MB.
constexpr size_t kKeptLimit = 4u << 20;

// The piece in which a source socket is read (each readable round of the poll takes one; the
// loop's rounds are short).
constexpr size_t kScratch = 65536;

// How long closing a channel may wait for libssh to get its EOF and close onto the socket (the
// connection's thread handles incoming packets meanwhile; the socket is writable at once unless
// the server has stopped reading).
constexpr std::chrono::milliseconds kCloseFlush{250};

// While it lives the connection's socket sends no partial segment, so the packets written
// meanwhile reach the server in one piece (and it takes them in one read).
class Corked {
 public:
  explicit Corked(int fd) : fd_(fd) { set(1); }
  ~Corked() { set(0); }  // sends what is held back
  Corked(const Corked&) = delete;
  Corked& operator=(const Corked&) = delete;

 private:
  void set(int on) {
    if (fd_ >= 0) (void)::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  }
  int fd_;
};

// A write cut off by our own close.
Status closed_by_us() {
  return err("channel closed");
}
}  // namespace

ChannelTable::ChannelTable(std::function<bool()> connected, Watch watch)
    : connected_(std::move(connected)), watch_(std::move(watch)) {}

ChannelTable::~ChannelTable() = default;

int ChannelTable::add(ssh_channel ch, std::shared_ptr<ChannelInbox> inbox) {
  auto c = std::make_unique<Channel>();
  c->id = ++last_id_;
  c->ch = ch;
  c->inbox = std::move(inbox);
  ssh_callbacks_init(&c->callbacks);
  c->callbacks.userdata = c.get();
  c->callbacks.channel_data_function = &ChannelTable::on_data;
  c->callbacks.channel_eof_function = &ChannelTable::on_eof;
  c->callbacks.channel_close_function = &ChannelTable::on_close;
  c->callbacks.channel_exit_status_function = &ChannelTable::on_exit_status;
  c->callbacks.channel_exit_signal_function = &ChannelTable::on_exit_signal;
  ssh_set_channel_callbacks(ch, &c->callbacks);
  int id = c->id;
  channels_.emplace(id, std::move(c));
  return id;
}

ChannelTable::Channel* ChannelTable::find(int id) const {
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second.get();
}

ssh_channel ChannelTable::handle(int id) const {
  Channel* c = find(id);
  return c && !c->closed_local ? c->ch : nullptr;
}

void ChannelTable::free_channel(int id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  Channel& c = *it->second;
  unwatch(c);
  if (c.ch) {
    ssh_remove_channel_callbacks(c.ch, &c.callbacks);
    ssh_channel_free(c.ch);
  }
  channels_.erase(it);
}

void ChannelTable::drop(int id) {
  free_channel(id);
}

void ChannelTable::release(int id) {
  Channel* c = find(id);
  if (!c) return;
  for (auto& w : c->writes) w.done(Status{});
  c->writes.clear();
  if (!c->ch) {
    free_channel(id);
    return;
  }
  close_now(*c);
  // Its reader is gone: what the server still sends stays unread in libssh until its close.
  if (c->closed_remote || !connected_()) free_channel(id);
}

// Called outside libssh's packet handling only: the read polls the connection itself.
void ChannelTable::widen_before_close(Channel& c) {
  if (c.eof_remote || c.closed_remote || !ssh_channel_is_open(c.ch)) return;  // no more data
  // A read asking for more than the window and the buffered bytes together widens the window
  // to the difference at once. It reads stderr, of which libssh usually holds least.
  const uint32_t ask = kCloseWindow + static_cast<uint32_t>(std::min(c.kept[1], kKeptLimit));
  auto buf = std::make_unique_for_overwrite<char[]>(ask);
  int n = ssh_channel_read_timeout(c.ch, buf.get(), ask, /*is_stderr=*/1, 0);
  // While the channel is stalled this goes with the rest that libssh holds.
  if (n > 0 && !c.stalled) {
    c.inbox->push_data(ChannelMsg::Kind::ExtData, buf.get(), static_cast<size_t>(n));
  }
}

// Hands our close to libssh and on to the socket, waiting at most kCloseFlush. libssh sends the
// EOF first and takes the close only once the EOF has left it (both leave it only when its poll
// has found the socket writable); what is not done in time is done in a later round.
void ChannelTable::send_close(Channel& c) {
  ssh_session s = ssh_channel_get_session(c.ch);
  const auto until = std::chrono::steady_clock::now() + kCloseFlush;
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
  };
  // SSH_OK once the close is in libssh (a failure shows as the connection's end).
  while (ssh_channel_close(c.ch) == SSH_AGAIN) {
    if (left_ms() == 0) return;
    ssh_blocking_flush(s, left_ms());
  }
  c.close_sent = true;
  if (int ms = left_ms(); ms > 0) ssh_blocking_flush(s, ms);
}

void ChannelTable::close_now(Channel& c) {
  if (c.closed_local) return;
  unwatch(c);
  for (auto& w : c.writes) w.done(closed_by_us());
  c.writes.clear();
  if (c.ch && connected_()) {
    // The widening and the close arrive together: a server that takes the widening alone may
    // use all of it before it reads the close.
    Corked together(ssh_get_fd(ssh_channel_get_session(c.ch)));
    widen_before_close(c);
    c.closed_local = true;  // from here on its data stays in libssh
    send_close(c);
  }
  c.closed_local = true;
  // Data held back in libssh is dropped with the channel; the control messages that came with
  // it still reach the reader.
  if (c.stalled) {
    c.stalled = false;
    c.inbox->set_stalled(false);
  }
  for (auto& m : c.held) c.inbox->push(std::move(m));
  c.held.clear();
}

void ChannelTable::write(int id, std::string bytes, std::function<void(Status)> done) {
  Channel* c = find(id);
  if (!c || !c->ch) {
    done(connected_() ? Status{} : Status(err("channel closed")));
    return;
  }
  if (c->closed_local) {
    done(closed_by_us());
    return;
  }
  c->writes.push_back({std::move(bytes), 0, false, std::move(done)});
  if (closing_) flush_or_fail(*c);
}

void ChannelTable::end(int id, bool close, std::function<void()> done) {
  Channel* c = find(id);
  if (!c || !c->ch || c->closed_local) {
    done();
    return;
  }
  if (close) {
    close_now(*c);
    done();
    return;
  }
  c->writes.push_back({{}, 0, true, [done = std::move(done)](Status) { done(); }});
  write_some(*c);
}

void ChannelTable::read_socket(int id, int fd) {
  Channel* c = find(id);
  if (!c || !c->ch || c->closed_local) return;
  c->source = fd;  // the next round watches it
}

void ChannelTable::stop_reading(int id) {
  if (Channel* c = find(id)) end_source(*c);
}

void ChannelTable::unwatch_all() {
  for (auto& [id, c] : channels_) unwatch(*c);
}

void ChannelTable::unwatch(Channel& c) {
  if (!c.watched) return;
  c.watched = false;
  watch_.remove(c.source);
}

void ChannelTable::end_source(Channel& c) {
  unwatch(c);
  c.source = -1;
  c.readable = false;
}

// The source socket is readable. This runs inside the connection's poll, where removing a poll
// entry (or calling libssh, which may poll again from within) would upset the poll in progress:
// it only notes the fact, and the round's service does the reading.
int ChannelTable::on_source(int, int, void* ud) {
  static_cast<Channel*>(ud)->readable = true;
  return 0;
}

// Takes what the peer's window allows now from the source socket, up to kWriteSlice in kScratch
// pieces, and writes it to the channel. Its end of stream becomes EOF after what is queued; a
// read error ends the channel.
void ChannelTable::pump_source(Channel& c) {
  scratch_.resize(kScratch);
  for (size_t taken = 0; taken < kWriteSlice;) {
    uint32_t window = ssh_channel_window_size(c.ch);
    if (window == 0 || !c.writes.empty()) return;
    size_t ask = std::min<size_t>(window, kScratch);
    ssize_t n = ::recv(c.source, scratch_.data(), ask, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      end_source(c);
      if (n == 0) {
        c.writes.push_back({{}, 0, true, [](Status) {}});
        write_some(c);
      } else {
        close_now(c);
      }
      return;
    }
    int rc = ssh_channel_write(c.ch, scratch_.data(), static_cast<uint32_t>(n));
    if (rc >= 0 && rc < n) {
      // The window took less after all: the rest goes in order before anything read later.
      c.writes.push_back({std::string(scratch_.data() + rc, static_cast<size_t>(n - rc)), 0, false,
                          [](Status) {}});
    }
    taken += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < ask) return;  // the socket is drained for now
  }
}

// A source socket is in the connection's poll while the peer's window has room for its bytes.
void ChannelTable::watch_source(Channel& c) {
  if (c.readable) {
    c.readable = false;
    pump_source(c);
  }
  if (c.source < 0) return;
  bool room =
      !c.closed_local && c.writes.empty() && connected_() && ssh_channel_window_size(c.ch) > 0;
  if (room && !c.watched) c.watched = watch_.add(c.source, &ChannelTable::on_source, &c);
  if (!room) unwatch(c);
}

void ChannelTable::refuse_writes(const std::string& text) {
  closing_ = text;
  for (auto& [id, c] : channels_) flush_or_fail(*c);
}

void ChannelTable::flush_or_fail(Channel& c) {
  while (c.ch && !c.writes.empty()) {
    size_t queued = c.writes.size(), offset = c.writes.front().offset;
    write_some(c);
    bool progress =
        c.writes.size() != queued || (!c.writes.empty() && c.writes.front().offset != offset);
    if (!progress) break;
  }
  for (auto& w : c.writes) w.done(err(*closing_));
  c.writes.clear();
}

// ---- callbacks (inside libssh's packet handling on the owner thread) ----

int ChannelTable::on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr,
                          void* ud) {
  auto* c = static_cast<Channel*>(ud);
  size_t& kept = c->kept[is_stderr ? 1 : 0];
  if (!c->stalled && !c->closed_local && !c->inbox->has_room()) {
    c->stalled = true;
    c->inbox->set_stalled(true);
  }
  // Stalled, or after our close, the data stays in libssh (taking it after our close would make
  // libssh widen the window, which would send a window adjust for a closed channel). `len` is
  // all that libssh holds of this stream.
  if (c->stalled || c->closed_local) {
    kept = len;
    if (c->stalled && c->kept[0] + c->kept[1] > kKeptLimit) c->overrun = true;
    return 0;
  }
  kept = 0;
  c->inbox->push_data(is_stderr ? ChannelMsg::Kind::ExtData : ChannelMsg::Kind::Data,
                      static_cast<const char*>(data), len);
  return static_cast<int>(len);
}

void ChannelTable::control(Channel* c, ChannelMsg m) {
  if (c->stalled) {
    c->held.push_back(std::move(m));
  } else {
    c->inbox->push(std::move(m));
  }
}

void ChannelTable::on_eof(ssh_session, ssh_channel, void* ud) {
  auto* c = static_cast<Channel*>(ud);
  c->eof_remote = true;
  control(c, {ChannelMsg::Kind::Eof, {}, 0});
}
void ChannelTable::on_close(ssh_session, ssh_channel, void* ud) {
  auto* c = static_cast<Channel*>(ud);
  c->closed_remote = true;  // the table lets it go in its next round, outside libssh
  control(c, {ChannelMsg::Kind::Close, {}, 0});
}
void ChannelTable::on_exit_status(ssh_session, ssh_channel, int status, void* ud) {
  control(static_cast<Channel*>(ud),
          {ChannelMsg::Kind::ExitStatus, {}, static_cast<uint32_t>(status)});
}
void ChannelTable::on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*,
                                  const char*, void* ud) {
  control(static_cast<Channel*>(ud), {ChannelMsg::Kind::ExitSignal, {}, 0});
}

// ---- each loop round ----

// Moves what libssh kept during a stall into the inbox, stdout before stderr, then the control
// messages that came meanwhile. Stays stalled if the reader falls behind again.
void ChannelTable::unstall(Channel& c) {
  for (int is_stderr = 0; is_stderr < 2; ++is_stderr) {
    for (;;) {
      if (!c.inbox->has_room()) return;
      int n = ssh_channel_poll(c.ch, is_stderr);
      if (n <= 0) break;
      // All that is buffered in one read, which never waits: libssh tops the window up to its
      // full size after every read, however much it still holds, so reading a stall back in
      // pieces would let the server send a window's worth more for each piece and the backlog
      // (what a Ctrl+C waits behind, and memory) would grow without bound.
      scratch_.resize(static_cast<size_t>(n));
      int got =
          ssh_channel_read_nonblocking(c.ch, scratch_.data(), static_cast<uint32_t>(n), is_stderr);
      if (got <= 0) break;
      size_t& kept = c.kept[is_stderr];
      kept -= std::min(kept, static_cast<size_t>(got));
      c.inbox->push_data(is_stderr ? ChannelMsg::Kind::ExtData : ChannelMsg::Kind::Data,
                         scratch_.data(), static_cast<size_t>(got));
    }
  }
  c.stalled = false;
  c.inbox->set_stalled(false);
  for (auto& m : c.held) c.inbox->push(std::move(m));
  c.held.clear();
}

void ChannelTable::write_some(Channel& c) {
  while (!c.writes.empty()) {
    WriteReq& w = c.writes.front();
    if (!c.ch || !connected_()) {
      w.done(err("channel closed"));
      c.writes.pop_front();
      continue;
    }
    if (c.closed_local) {
      w.done(closed_by_us());
      c.writes.pop_front();
      continue;
    }
    if (c.closed_remote || !ssh_channel_is_open(c.ch)) {
      // The server closed the channel; the connection still stands.
      w.done(Status{});
      c.writes.pop_front();
      continue;
    }
    if (w.eof) {
      ssh_channel_send_eof(c.ch);  // a failure shows as the connection's end
      w.done(Status{});
      c.writes.pop_front();
      continue;
    }
    size_t left = w.bytes.size() - w.offset;
    if (left == 0) {
      w.done(Status{});
      c.writes.pop_front();
      continue;
    }
    uint32_t window = ssh_channel_window_size(c.ch);
    if (window == 0) return;
    size_t n = std::min<size_t>({left, window, kWriteSlice});
    int rc = ssh_channel_write(c.ch, w.bytes.data() + w.offset, static_cast<uint32_t>(n));
    if (rc == SSH_ERROR) {
      w.done(connected_() ? Status{} : Status(err("channel closed")));
      c.writes.pop_front();
      continue;
    }
    w.offset += static_cast<size_t>(rc);
    if (rc == 0) return;
    if (w.offset < w.bytes.size()) return;  // the rest goes in a later round
  }
}

void ChannelTable::service() {
  std::vector<int> done;
  // close_now and unstall poll the connection, whose callbacks may add channels (never remove
  // them) meanwhile: the map's iterators stay valid.
  for (auto& [id, c] : channels_) {
    if (!c->ch) continue;
    // Held back beyond what the window allows: the channel is given up (see kKeptLimit).
    if (c->overrun) close_now(*c);
    if (c->closed_local && !c->close_sent && connected_()) send_close(*c);
    if (!c->closed_local) {
      if (c->stalled && c->inbox->below_low_water()) unstall(*c);
      if (!c->writes.empty()) write_some(*c);
      if (c->source >= 0) watch_source(*c);
      // The server's close is answered once everything it sent before has reached the inbox.
      if (c->closed_remote && !c->stalled && connected_()) close_now(*c);
    }
    if (c->closed_local && c->closed_remote) done.push_back(id);
  }
  for (int id : done) free_channel(id);
}

void ChannelTable::forget_handles() {
  for (auto& [id, c] : channels_) c->ch = nullptr;
}

void ChannelTable::end_all() {
  for (auto& [id, c] : channels_) {
    for (auto& w : c->writes) w.done(err("channel closed"));
    c->writes.clear();
    for (auto& m : c->held) c->inbox->push(std::move(m));
    c->held.clear();
    c->inbox->push({ChannelMsg::Kind::EndOfStream, {}, 0});
    c->inbox->close();
    c->inbox.reset();
    if (c->ch) ssh_remove_channel_callbacks(c->ch, &c->callbacks);
    c->ch = nullptr;     // ssh_free frees the channels with the session
    c->watched = false;  // the poll goes with the connection's event
  }
}

}  // namespace mk

#include "ssh/session/connection.hpp"

#include <libssh/callbacks.h>
#include <libssh/server.h>  // ssh_send_keepalive
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/unique_fd.hpp"
#include "ssh/session/fingerprint.hpp"

namespace mk {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kKeepaliveInterval = 5s;
constexpr int kKeepaliveMax = 3;
constexpr auto kInactivityLimit = 30s;
// The most bytes handed to libssh for one channel per poll round, so one busy channel cannot
// keep the others waiting.
constexpr size_t kWriteSlice = 256 * 1024;
// Extra non-waiting poll rounds after one that found data.
constexpr int kReadRounds = 32;

// A global request that cannot match anything the server holds; used only to read the outcome
// of an outstanding keepalive (libssh answers a pending global request before sending anew).
constexpr const char* kNoSuchForwardHost = "keepalive.invalid";

}  // namespace

// Everything the connection thread owns. Members marked "thread" are touched only on it.
class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  struct WriteReq {
    std::string bytes;
    size_t offset = 0;
    std::function<void(Status)> done;
  };

  struct Channel {
    ConnectionCore* core = nullptr;
    int id = 0;
    ssh_channel ch = nullptr;  // null once libssh has freed it (after a disconnect)
    ssh_channel_callbacks_struct callbacks{};
    std::shared_ptr<ChannelInbox> inbox;
    bool stalled = false;          // data is left in libssh's buffers for now
    std::vector<ChannelMsg> held;  // control messages that came during a stall
    std::deque<WriteReq> writes;
    bool released = false;
  };

  // Takes ownership of `fd`; it passes to libssh when the handshake starts (libssh closes it
  // on errors and in ssh_free, but not after our own disconnect).
  ConnectionCore(int fd, std::string user) : fd_(fd), user_(std::move(user)) {
    wake_fd_ = UniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  }

  ~ConnectionCore() {
    // The thread has ended (it holds a reference while it runs): free what is left.
    if (event_) ssh_event_free(event_);
    session_.reset();
    if (!connect_started_ && fd_ >= 0) ::close(fd_);
  }

  bool start() {
    session_ = make_ssh_session();
    if (!session_ || !wake_fd_) return false;
    ssh_session s = session_.get();
    int fd = fd_;
    int off = 0, verbosity = SSH_LOG_NOLOG;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_FD, &fd);
    // libssh wants a host name for its (disabled) known-hosts look-ups. The configured text is
    // not given to it: libssh would split "user@" off it.
    ssh_options_set(s, SSH_OPTIONS_HOST, "ssh-server");
    if (ssh_options_set(s, SSH_OPTIONS_USER, user_.c_str()) != SSH_OK) {
      user_error_ = ssh_get_error(s);
    }
    // AES-GCM first: with AES instructions it is the cheapest authenticated cipher; the rest of
    // libssh's default list follows.
    const char* ciphers =
        "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
        "aes256-ctr,aes192-ctr,aes128-ctr";
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, ciphers);
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    ssh_set_blocking(s, 0);
    counter_ = {};
    ssh_set_counters(s, &counter_, nullptr);
    std::thread([self = shared_from_this()] { self->loop(); }).detach();
    return true;
  }

  // Any thread. Once the operation is queued, the thread may finish it, resume its caller and
  // let go of the last outside reference at once: this call keeps the core alive to the end.
  void submit(ConnectionOp op) {
    auto keep = shared_from_this();
    bool queued = false;
    {
      std::lock_guard l(mu_);
      if (!ended_) {
        inbox_.push_back(std::move(op));
        queued = true;
      }
    }
    if (!queued) {
      op.abort();  // the connection has ended: answer at once
      return;
    }
    wake();
  }

  void wake() {
    uint64_t one = 1;
    ssize_t r = ::write(wake_fd_.get(), &one, sizeof one);
    (void)r;
  }

  void request_stop() {
    {
      std::lock_guard l(mu_);
      stop_ = true;
    }
    wake();
  }

  bool ended() const {
    std::lock_guard l(mu_);
    return ended_;
  }

  void set_liveness(Liveness m) {
    liveness_wanted_ = static_cast<int>(m);
    wake();
  }

  // ---- thread ----

  ssh_session session() { return session_.get(); }
  const std::string& user_error() const { return user_error_; }

  // True when the SSH connection still stands (after the handshake).
  bool connected() {
    if (disconnected_) return false;
    ssh_session s = session_.get();
    return ssh_is_connected(s) && !(ssh_get_status(s) & SSH_CLOSED_ERROR);
  }

  Channel* channel(int id) {
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second.get();
  }

  Channel* new_channel(ssh_channel ch, std::shared_ptr<ChannelInbox> inbox) {
    auto c = std::make_unique<Channel>();
    c->core = this;
    c->id = ++last_channel_id_;
    c->ch = ch;
    c->inbox = std::move(inbox);
    ssh_callbacks_init(&c->callbacks);
    c->callbacks.userdata = c.get();
    c->callbacks.channel_data_function = &ConnectionCore::on_data;
    c->callbacks.channel_eof_function = &ConnectionCore::on_eof;
    c->callbacks.channel_close_function = &ConnectionCore::on_close;
    c->callbacks.channel_exit_status_function = &ConnectionCore::on_exit_status;
    c->callbacks.channel_exit_signal_function = &ConnectionCore::on_exit_signal;
    ssh_set_channel_callbacks(ch, &c->callbacks);
    Channel* raw = c.get();
    channels_.emplace(raw->id, std::move(c));
    return raw;
  }

  // Frees a channel that failed to open (thread).
  void drop_channel(int id) {
    auto it = channels_.find(id);
    if (it == channels_.end()) return;
    Channel& c = *it->second;
    if (c.ch) {
      ssh_remove_channel_callbacks(c.ch, &c.callbacks);
      ssh_channel_free(c.ch);
    }
    channels_.erase(it);
  }

  // Both halves of a channel are gone: close it on the server and free it.
  void release_channel(int id) {
    Channel* c = channel(id);
    if (!c) return;
    for (auto& w : c->writes) w.done(Status{});
    c->writes.clear();
    drop_channel(id);
  }

  // Sends a disconnect message and closes the socket (thread).
  void disconnect_now() {
    if (disconnected_) return;
    ssh_session s = session_.get();
    bool open = connect_started_ && fd_ >= 0 && ssh_get_fd(s) == fd_;
    detach_event();
    if (open && ssh_is_connected(s)) {
      ssh_session_set_disconnect_message(s, "disconnect");
      ssh_disconnect(s);  // frees every channel and leaves our socket open
      for (auto& [id, c] : channels_) c->ch = nullptr;
      ::close(fd_);
      fd_ = -1;
    }
    disconnected_ = true;
  }

  void loop();

  mutable std::mutex mu_;
  std::vector<ConnectionOp> inbox_;
  bool stop_ = false;
  bool ended_ = false;
  std::atomic<int> liveness_wanted_{static_cast<int>(Liveness::Inactivity)};

  bool handshaken_ = false;
  bool connect_started_ = false;

 private:
  static int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* ud) {
    auto* c = static_cast<Channel*>(ud);
    if (c->stalled) return 0;
    if (!c->inbox->has_room()) {
      c->stalled = true;
      c->inbox->set_stalled(true);
      return 0;
    }
    c->inbox->push(ChannelMsg{is_stderr ? ChannelMsg::Kind::ExtData : ChannelMsg::Kind::Data,
                              std::string(static_cast<const char*>(data), len), 0});
    return static_cast<int>(len);
  }
  static void control(Channel* c, ChannelMsg m) {
    if (c->stalled) {
      c->held.push_back(std::move(m));
    } else {
      c->inbox->push(std::move(m));
    }
  }
  static void on_eof(ssh_session, ssh_channel, void* ud) {
    control(static_cast<Channel*>(ud), {ChannelMsg::Kind::Eof, {}, 0});
  }
  static void on_close(ssh_session, ssh_channel, void* ud) {
    control(static_cast<Channel*>(ud), {ChannelMsg::Kind::Close, {}, 0});
  }
  static void on_exit_status(ssh_session, ssh_channel, int status, void* ud) {
    control(static_cast<Channel*>(ud),
            {ChannelMsg::Kind::ExitStatus, {}, static_cast<uint32_t>(status)});
  }
  static void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*,
                             void* ud) {
    control(static_cast<Channel*>(ud), {ChannelMsg::Kind::ExitSignal, {}, 0});
  }

  // Moves what libssh kept during a stall into the inbox, stdout before stderr, then the control
  // messages that came meanwhile. Stays stalled if the reader falls behind again.
  void unstall(Channel& c) {
    for (int is_stderr = 0; is_stderr < 2; ++is_stderr) {
      for (;;) {
        if (!c.inbox->has_room()) return;
        int n = ssh_channel_poll(c.ch, is_stderr);
        if (n <= 0) break;
        std::string buf(static_cast<size_t>(n), '\0');
        // Reading exactly what is buffered never waits and lets the window grow again.
        int got =
            ssh_channel_read_nonblocking(c.ch, buf.data(), static_cast<uint32_t>(n), is_stderr);
        if (got <= 0) break;
        buf.resize(static_cast<size_t>(got));
        c.inbox->push(ChannelMsg{is_stderr ? ChannelMsg::Kind::ExtData : ChannelMsg::Kind::Data,
                                 std::move(buf), 0});
      }
    }
    c.stalled = false;
    c.inbox->set_stalled(false);
    for (auto& m : c.held) c.inbox->push(std::move(m));
    c.held.clear();
  }

  void write_some(Channel& c) {
    while (!c.writes.empty()) {
      WriteReq& w = c.writes.front();
      if (!c.ch || !connected()) {
        w.done(err("channel closed"));
        c.writes.pop_front();
        continue;
      }
      if (!ssh_channel_is_open(c.ch)) {
        // The server closed the channel; the connection still stands.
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
        w.done(connected() ? Status{} : Status(err("channel closed")));
        c.writes.pop_front();
        continue;
      }
      w.offset += static_cast<size_t>(rc);
      if (rc == 0) return;
      if (w.offset < w.bytes.size()) return;  // the rest goes in a later round
    }
  }

  void service_channels() {
    for (auto& [id, c] : channels_) {
      if (!c->ch) continue;
      if (c->stalled && c->inbox->below_low_water()) unstall(*c);
      if (!c->writes.empty()) write_some(*c);
    }
  }

  void step_ops() {
    bool global_running = false;
    for (auto it = ops_.begin(); it != ops_.end();) {
      if (it->global) {
        if (global_running || keepalive_outstanding_) {
          ++it;
          continue;
        }
        global_running = true;
      }
      if (it->step(session_.get())) {
        it = ops_.erase(it);
      } else {
        ++it;
      }
    }
    global_busy_ = global_running;
  }

  // Liveness check; returns the milliseconds until the next check, or -1 when the connection
  // has gone silent for too long.
  int liveness_tick() {
    auto now = Clock::now();
    auto mode = static_cast<Liveness>(liveness_wanted_.load());
    if (mode != liveness_) {
      liveness_ = mode;
      last_rx_ = now;
      missed_ = 0;
      last_probe_ = now;
    }
    if (counter_.in_bytes != last_rx_bytes_) {
      last_rx_bytes_ = counter_.in_bytes;
      last_rx_ = now;
      missed_ = 0;
    }
    if (keepalive_outstanding_) {
      int rc = ssh_channel_cancel_forward(session_.get(), kNoSuchForwardHost, 0);
      if (rc != SSH_AGAIN) keepalive_outstanding_ = false;
    }
    if (liveness_ == Liveness::Off) return 60'000;
    if (now - last_rx_ >= kInactivityLimit) return -1;
    auto next = last_rx_ + kInactivityLimit;
    if (liveness_ == Liveness::Full) {
      auto since = std::max(last_rx_, last_probe_);
      if (now - since >= kKeepaliveInterval) {
        if (missed_ >= kKeepaliveMax) return -1;
        ++missed_;
        last_probe_ = now;
        if (!keepalive_outstanding_ && !global_busy_) {
          ssh_send_keepalive(session_.get());
          keepalive_outstanding_ = true;
        }
      }
      next = std::min(next, std::max(last_rx_, last_probe_) + kKeepaliveInterval);
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
  }

  static int on_wake(socket_t fd, int, void*) {
    uint64_t v;
    ssize_t r = ::read(fd, &v, sizeof v);
    (void)r;
    return 0;
  }

  void attach_event() {
    event_ = ssh_event_new();
    if (!event_) return;
    if (ssh_event_add_session(event_, session_.get()) != SSH_OK ||
        ssh_event_add_fd(event_, wake_fd_.get(), POLLIN, &ConnectionCore::on_wake, this) !=
            SSH_OK) {
      ssh_event_free(event_);
      event_ = nullptr;
    }
  }

  void detach_event() {
    if (!event_) return;
    ssh_event_remove_fd(event_, wake_fd_.get());
    ssh_event_remove_session(event_, session_.get());
    ssh_event_free(event_);
    event_ = nullptr;
  }

  void wait_io(int ms) {
    if (event_) {
      // libssh reads at most 4 KiB per poll event: keep reading while data is there, so a busy
      // connection does not pay a whole loop round per 4 KiB.
      if (ssh_event_dopoll(event_, ms) != SSH_OK) return;
      for (int i = 0; i < kReadRounds && ssh_event_dopoll(event_, 0) == SSH_OK; ++i) {
      }
      return;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    if (connect_started_ && (ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING)) {
      fds[0].events |= POLLOUT;
    }
    if (fd_ < 0 || disconnected_) fds[0].fd = -1;  // poll ignores negative descriptors
    ::poll(fds, 2, ms);
    if (fds[1].revents & POLLIN) on_wake(wake_fd_.get(), 0, nullptr);
  }

  void teardown() {
    std::vector<ConnectionOp> rest;
    {
      std::lock_guard l(mu_);
      ended_ = true;
      rest.swap(inbox_);
    }
    for (auto& op : ops_) op.abort();
    ops_.clear();
    for (auto& op : rest) op.abort();
    for (auto& [id, c] : channels_) {
      for (auto& w : c->writes) w.done(err("channel closed"));
      c->writes.clear();
      for (auto& m : c->held) c->inbox->push(std::move(m));
      c->held.clear();
      c->inbox->push({ChannelMsg::Kind::EndOfStream, {}, 0});
      c->inbox->close();
      c->inbox.reset();
      if (c->ch) ssh_remove_channel_callbacks(c->ch, &c->callbacks);
      c->ch = nullptr;  // ssh_free frees the channels with the session
    }
    detach_event();
  }

  friend class SshConnection;

 public:
  // Called by the loop once the handshake has finished.
  void on_handshake_done() {
    handshaken_ = true;
    attach_event();
  }

 private:
  int fd_;
  UniqueFd wake_fd_;
  std::string user_;
  std::string user_error_;
  SshSessionPtr session_;
  ssh_event event_ = nullptr;
  ssh_counter_struct counter_{};
  std::list<ConnectionOp> ops_;
  std::map<int, std::unique_ptr<Channel>> channels_;
  int last_channel_id_ = 0;
  bool disconnected_ = false;

  Liveness liveness_ = Liveness::Off;
  Clock::time_point last_rx_ = Clock::now();
  Clock::time_point last_probe_ = Clock::now();
  uint64_t last_rx_bytes_ = 0;
  int missed_ = 0;
  bool keepalive_outstanding_ = false;
  bool global_busy_ = false;
};

void ConnectionCore::loop() {
  for (;;) {
    std::vector<ConnectionOp> fresh;
    bool stop;
    {
      std::lock_guard l(mu_);
      fresh.swap(inbox_);
      stop = stop_;
    }
    for (auto& op : fresh) ops_.push_back(std::move(op));
    if (stop) break;

    uint64_t rx_before = counter_.in_bytes;
    step_ops();
    if (handshaken_ && !disconnected_) service_channels();
    if (disconnected_) break;
    if (handshaken_ && !connected()) break;
    int wait_ms = liveness_tick();
    if (wait_ms < 0) break;
    // libssh may have read packets for other operations during this round: look again at once.
    if (counter_.in_bytes != rx_before) wait_ms = 0;
    wait_io(wait_ms);
  }
  teardown();
}

// ---- operations -------------------------------------------------------------------------

namespace {

// Posts a thread step that answers with R and resumes the awaiting coroutine.
// Callers name their step lambdas before the co_await: GCC 12 destroys the captures of a lambda
// temporary inside a co_await expression twice.
template <class R, class Step>
asio::awaitable<R> post_op(ConnectionCore& core, Step step, R when_closed, bool global = false) {
  co_return co_await post_connection_op<R>([&core](ConnectionOp op) { core.submit(std::move(op)); },
                                           std::move(step), std::move(when_closed), global);
}

AuthResult auth_result(ssh_session s, int rc) {
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      return {AuthReply::Success, {}};
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
      return {AuthReply::Denied, {}};
    default:
      return {AuthReply::Error, ssh_get_error(s)};
  }
}

const AuthResult kAuthClosed{AuthReply::Error, "Socket error: disconnected"};

}  // namespace

std::shared_ptr<SshConnection> SshConnection::start(int socket, const std::string& user) {
  auto core = std::make_shared<ConnectionCore>(socket, user);
  if (!core->start()) {
    // Without a session the thread never runs; every request answers as on a closed connection.
    std::lock_guard l(core->mu_);
    core->ended_ = true;
  }
  return std::shared_ptr<SshConnection>(new SshConnection(std::move(core)));
}

SshConnection::SshConnection(std::shared_ptr<ConnectionCore> core) : core_(std::move(core)) {}

SshConnection::~SshConnection() {
  core_->request_stop();
}

void SshConnection::submit(ConnectionOp op) {
  core_->submit(std::move(op));
}

void SshConnection::set_liveness(Liveness mode) {
  core_->set_liveness(mode);
}

bool SshConnection::alive() const {
  return !core_->ended();
}

asio::awaitable<Status> SshConnection::handshake() {
  ConnectionCore* core = core_.get();
  co_return co_await post_op<Status>(
      *core,
      [core](ssh_session s) -> std::optional<Status> {
        if (!core->user_error().empty()) return err(core->user_error());
        core->connect_started_ = true;
        int rc = ssh_connect(s);
        if (rc == SSH_AGAIN) return std::nullopt;
        if (rc != SSH_OK) return err(ssh_get_error(s));
        core->on_handshake_done();
        return Status{};
      },
      Status(err("Socket error: disconnected")));
}

asio::awaitable<Result<std::string>> SshConnection::host_key_blob() {
  co_return co_await post_op<Result<std::string>>(
      *core_,
      [](ssh_session s) -> std::optional<Result<std::string>> { return server_host_key_blob(s); },
      Result<std::string>(err("Socket error: disconnected")));
}

asio::awaitable<AuthResult> SshConnection::auth_password(std::string password) {
  auto step = [password = std::move(password)](ssh_session s) -> std::optional<AuthResult> {
    int rc = ssh_userauth_password(s, nullptr, password.c_str());
    if (rc == SSH_AUTH_AGAIN) return std::nullopt;
    return auth_result(s, rc);
  };
  co_return co_await post_op<AuthResult>(*core_, std::move(step), kAuthClosed);
}

asio::awaitable<AuthResult> SshConnection::auth_publickey(std::shared_ptr<SshKeyPtr> key) {
  auto step = [key = std::move(key)](ssh_session s) -> std::optional<AuthResult> {
    // libssh signs RSA with the best hash the server lists in server-sig-algs.
    int rc = ssh_userauth_publickey(s, nullptr, key->get());
    if (rc == SSH_AUTH_AGAIN) return std::nullopt;
    return auth_result(s, rc);
  };
  co_return co_await post_op<AuthResult>(*core_, std::move(step), kAuthClosed);
}

asio::awaitable<AuthResult> SshConnection::auth_none() {
  co_return co_await post_op<AuthResult>(
      *core_,
      [](ssh_session s) -> std::optional<AuthResult> {
        int rc = ssh_userauth_none(s, nullptr);
        if (rc == SSH_AUTH_AGAIN) return std::nullopt;
        return auth_result(s, rc);
      },
      kAuthClosed);
}

namespace {
// Releases the channel on the connection thread when both halves are gone.
struct ChannelLink {
  std::shared_ptr<ConnectionCore> core;
  int id;
  ~ChannelLink() {
    ConnectionOp op;
    ConnectionCore* c = core.get();
    int channel_id = id;
    op.step = [c, channel_id](ssh_session) {
      c->release_channel(channel_id);
      return true;
    };
    op.abort = [] {};
    core->submit(std::move(op));
  }
};
}  // namespace

asio::awaitable<Result<ChannelHalves>> SshConnection::open_session_channel() {
  ConnectionCore* core = core_.get();
  auto inbox = std::make_shared<ChannelInbox>([w = std::weak_ptr<ConnectionCore>(core_)] {
    if (auto c = w.lock()) c->wake();
  });
  // The thread step keeps the channel id between rounds.
  auto id = std::make_shared<int>(0);
  auto step = [core, inbox, id](ssh_session s) -> std::optional<Result<int>> {
    if (*id == 0) {
      if (!core->connected()) return err("Socket error: disconnected");
      ssh_channel ch = ssh_channel_new(s);
      if (!ch) return err(ssh_get_error(s));
      *id = core->new_channel(ch, inbox)->id;
    }
    ConnectionCore::Channel* c = core->channel(*id);
    if (!c || !c->ch) return err("Socket error: disconnected");
    int rc = ssh_channel_open_session(c->ch);
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc != SSH_OK) {
      std::string text = ssh_get_error(s);
      core->drop_channel(*id);
      return err(text);
    }
    return *id;
  };
  Result<int> opened = co_await post_op<Result<int>>(
      *core, std::move(step), Result<int>(err("Socket error: disconnected")));
  if (!opened) co_return std::move(opened).take_error();
  auto link = std::make_shared<ChannelLink>();  // in place: its destructor frees the channel
  link->core = core_;
  link->id = opened.value();
  // The reading side keeps the link (not the thread's own reference to the inbox, which would
  // make a cycle through the core).
  struct Reading {
    std::shared_ptr<ChannelInbox> inbox;
    std::shared_ptr<ChannelLink> link;
  };
  auto reading = std::make_shared<Reading>(Reading{inbox, link});
  ChannelHalves halves;
  halves.rx = std::shared_ptr<ChannelInbox>(reading, inbox.get());
  halves.tx = std::make_shared<ChannelWriter>(core_, opened.value(), link);
  co_return halves;
}

asio::awaitable<void> SshConnection::cancel_remote_forward(const std::string& address,
                                                           uint16_t port) {
  auto step = [address, port](ssh_session s) -> std::optional<int> {
    int rc = ssh_channel_cancel_forward(s, address.c_str(), port);
    if (rc == SSH_AGAIN) return std::nullopt;
    return rc;
  };
  co_await post_op<int>(*core_, std::move(step), SSH_ERROR, /*global=*/true);
}

asio::awaitable<void> SshConnection::disconnect() {
  ConnectionCore* core = core_.get();
  co_await post_op<int>(
      *core,
      [core](ssh_session) -> std::optional<int> {
        core->disconnect_now();
        return 0;
      },
      0);
}

// ---- channel writer ---------------------------------------------------------------------

ChannelWriter::ChannelWriter(std::shared_ptr<ConnectionCore> core, int id,
                             std::shared_ptr<void> link)
    : core_(std::move(core)), id_(id), link_(std::move(link)) {}

ChannelWriter::~ChannelWriter() = default;

asio::awaitable<Status> ChannelWriter::write(std::string bytes) {
  if (bytes.empty()) co_return Status{};
  ConnectionCore* core = core_.get();
  int id = id_;
  // The captures refer to this frame: the initiation moves what it needs into the operation and
  // touches nothing after handing it over (the answer may resume this coroutine at once).
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
      [&core, &id, &bytes](auto handler) {
        ConnectionCore* target = core;
        auto done = detail::resumer<Status>(std::move(handler));
        auto shared_done = std::make_shared<std::function<void(Status)>>(std::move(done));
        ConnectionOp op;
        op.step = [core = target, id = id, shared_done, b = std::move(bytes)](ssh_session) mutable {
          ConnectionCore::Channel* c = core->channel(id);
          if (!c || !c->ch) {
            (*shared_done)(core->connected() ? Status{} : Status(err("channel closed")));
            return true;
          }
          c->writes.push_back({std::move(b), 0, [shared_done](Status s) { (*shared_done)(s); }});
          return true;
        };
        op.abort = [shared_done] { (*shared_done)(err("channel closed")); };
        target->submit(std::move(op));
      },
      asio::use_awaitable);
}

namespace {
// A channel request whose reply libssh waits for; a refusal while the connection stands is
// not an error.
template <class Call>
asio::awaitable<Status> channel_request(ConnectionCore& core, int id, Call call) {
  ConnectionCore* c = &core;
  auto step = [c, id, call = std::move(call)](ssh_session s) -> std::optional<Status> {
    ConnectionCore::Channel* ch = c->channel(id);
    if (!ch || !ch->ch) return err("Channel send error");
    int rc = call(ch->ch);
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK || c->connected()) return Status{};
    return err(ssh_get_error(s));
  };
  co_return co_await post_op<Status>(core, std::move(step), Status(err("Channel send error")));
}
}  // namespace

asio::awaitable<Status> ChannelWriter::window_change(uint16_t cols, uint16_t rows) {
  ConnectionCore* core = core_.get();
  int id = id_;
  co_return co_await post_op<Status>(
      *core,
      [core, id, cols, rows](ssh_session) -> std::optional<Status> {
        ConnectionCore::Channel* c = core->channel(id);
        if (!core->connected()) return err("Channel send error");
        if (!c || !c->ch) return Status{};
        int rc = ssh_channel_change_pty_size(c->ch, cols, rows);
        if (rc == SSH_AGAIN) return std::nullopt;
        if (rc != SSH_OK && !core->connected()) return err("Channel send error");
        return Status{};
      },
      Status(err("Channel send error")));
}

asio::awaitable<Status> ChannelWriter::request_pty(const std::string& term, uint16_t cols,
                                                   uint16_t rows) {
  auto call = [term, cols, rows](ssh_channel ch) {
    return ssh_channel_request_pty_size(ch, term.c_str(), cols, rows);
  };
  co_return co_await channel_request(*core_, id_, std::move(call));
}

asio::awaitable<Status> ChannelWriter::request_shell() {
  co_return co_await channel_request(*core_, id_,
                                     [](ssh_channel ch) { return ssh_channel_request_shell(ch); });
}

asio::awaitable<Status> ChannelWriter::request_exec(const std::string& command) {
  auto call = [command](ssh_channel ch) { return ssh_channel_request_exec(ch, command.c_str()); };
  co_return co_await channel_request(*core_, id_, std::move(call));
}

asio::awaitable<Result<bool>> ChannelWriter::request_subsystem(const std::string& name) {
  ConnectionCore* core = core_.get();
  int id = id_;
  auto step = [core, id, name](ssh_session s) -> std::optional<Result<bool>> {
    ConnectionCore::Channel* ch = core->channel(id);
    if (!ch || !ch->ch) return err("Channel send error");
    int rc = ssh_channel_request_subsystem(ch->ch, name.c_str());
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK) return true;
    if (core->connected()) return false;
    return err(ssh_get_error(s));
  };
  co_return co_await post_op<Result<bool>>(*core, std::move(step),
                                           Result<bool>(err("Channel send error")));
}

asio::awaitable<void> ChannelWriter::close() {
  ConnectionCore* core = core_.get();
  int id = id_;
  co_await post_op<int>(
      *core,
      [core, id](ssh_session) -> std::optional<int> {
        ConnectionCore::Channel* c = core->channel(id);
        if (c && c->ch && ssh_channel_is_open(c->ch)) ssh_channel_close(c->ch);
        return 0;
      },
      0);
}

}  // namespace mk

#include "ssh/session/connection_loop.hpp"

#include <libssh/callbacks.h>
#include <libssh/server.h>  // ssh_send_keepalive, ssh_set_message_callback
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

namespace mk {

namespace {

// Extra non-waiting poll rounds after one that found data.
constexpr int kReadRounds = 32;

// libssh reads the socket in pieces of this size: a read that came back shorter drained it.
constexpr uint64_t kLibsshReadSize = 4096;

// The probe's libssh calls for one session.
class ProbeWire : public KeepaliveProbe::Wire {
 public:
  ProbeWire(ssh_session s, const ssh_counter_struct& packets) : s_(s), packets_(packets) {}
  void keepalive() override { ssh_send_keepalive(s_); }
  bool collect() override {
    // With a request pending this only collects its reply; it sends nothing of its own.
    return ssh_channel_cancel_forward(s_, "", 0) != SSH_AGAIN;
  }
  uint64_t packets_in() override { return packets_.in_packets; }

 private:
  ssh_session s_;
  const ssh_counter_struct& packets_;
};

}  // namespace

ConnectionLoop::ConnectionLoop(int fd, std::string user)
    : fd_(fd),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      user_(std::move(user)),
      channels_([this] { return connected(); },
                {[this](int fd, ssh_event_callback cb, void* ud) {
                   return event_ && ssh_event_add_fd(event_, fd, POLLIN, cb, ud) == SSH_OK;
                 },
                 [this](int fd) {
                   if (event_) ssh_event_remove_fd(event_, fd);
                 }}) {}

ConnectionLoop::~ConnectionLoop() {
  // The thread has ended (it holds a reference while it runs): free what is left.
  if (event_) ssh_event_free(event_);
  session_.reset();
  if (!connect_started_ && fd_ >= 0) ::close(fd_);
}

bool ConnectionLoop::start() {
  session_ = make_ssh_session();
  if (!session_ || !wake_fd_) {
    std::lock_guard l(mu_);
    ended_ = true;
    return false;
  }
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
  packets_ = {};
  ssh_set_counters(s, &counter_, &packets_);
  // Whatever the server opens or asks that libssh leaves to us is answered at once (accepted
  // for a listening remote forward, refused otherwise) rather than piling up in libssh.
  ssh_set_message_callback(s, &ConnectionLoop::on_message, this);
  std::thread([self = shared_from_this()] { self->loop(); }).detach();
  return true;
}

// ---- any thread ----

void ConnectionLoop::submit(ConnectionOp op) {
  auto keep = shared_from_this();
  bool queued = false;
  {
    std::lock_guard l(mu_);
    if (!ended_) {
      posted_.push_back(std::move(op));
      queued = true;
    }
  }
  if (!queued) {
    op.abort();  // the connection has ended: answer at once
    return;
  }
  wake();
}

void ConnectionLoop::wake() {
  uint64_t one = 1;
  ssize_t r = ::write(wake_fd_.get(), &one, sizeof one);
  (void)r;
}

void ConnectionLoop::request_stop() {
  {
    std::lock_guard l(mu_);
    stop_ = true;
  }
  wake();
}

bool ConnectionLoop::ended() const {
  std::lock_guard l(mu_);
  return ended_;
}

void ConnectionLoop::on_end(std::function<void()> hook) {
  {
    std::lock_guard l(mu_);
    if (!ended_) {
      end_hooks_.push_back(std::move(hook));
      return;
    }
  }
  hook();
}

void ConnectionLoop::set_liveness(Liveness mode) {
  liveness_wanted_ = static_cast<int>(mode);
  wake();
}

// ---- connection thread ----

bool ConnectionLoop::connected() {
  if (disconnected_) return false;
  ssh_session s = session_.get();
  return ssh_is_connected(s) && !(ssh_get_status(s) & SSH_CLOSED_ERROR);
}

void ConnectionLoop::handshake_done() {
  handshaken_ = true;
  attach_event();
}

void ConnectionLoop::disconnect_now() {
  if (disconnected_) return;
  ssh_session s = session_.get();
  bool open = connect_started_ && fd_ >= 0 && ssh_get_fd(s) == fd_;
  detach_event();
  if (open && ssh_is_connected(s)) {
    ssh_session_set_disconnect_message(s, "disconnect");
    ssh_disconnect(s);  // frees every channel and leaves our socket open
    channels_.forget_handles();
    ::close(fd_);
    fd_ = -1;
  }
  disconnected_ = true;
}

void ConnectionLoop::loop() {
  ReadAhead ahead(fd_);  // libssh's reads of the socket, in larger pieces
  read_ahead_ = &ahead;
  for (;;) {
    std::vector<ConnectionOp> fresh;
    bool stop;
    {
      std::lock_guard l(mu_);
      fresh.swap(posted_);
      stop = stop_;
    }
    for (auto& op : fresh) ops_.push_back(std::move(op));
    if (stop) break;

    uint64_t rx_before = counter_.in_bytes;
    step_ops();
    if (handshaken_ && !disconnected_) channels_.service();
    if (disconnected_) break;
    if (handshaken_ && !connected()) break;
    int wait_ms = 0;
    if (!check_liveness(wait_ms)) break;
    // libssh may have read packets for other operations during this round (its own polls also
    // take our wake-ups): look again at once.
    if (counter_.in_bytes != rx_before || work_posted()) wait_ms = 0;
    wait_io(wait_ms);
  }
  read_ahead_ = nullptr;
  teardown();
}

bool ConnectionLoop::work_posted() const {
  std::lock_guard l(mu_);
  return stop_ || !posted_.empty();
}

void ConnectionLoop::step_ops() {
  bool global_running = false;
  global_waiting_ = false;
  for (auto it = ops_.begin(); it != ops_.end();) {
    if (it->global) {
      if (probe_.busy()) global_waiting_ = true;
      if (global_running || probe_.busy()) {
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

bool ConnectionLoop::check_liveness(int& wait_ms) {
  ProbeWire wire(session_.get(), packets_);
  if (handshaken_) probe_.step(wire, global_waiting_);
  LivenessStep step = liveness_step(liveness_, static_cast<Liveness>(liveness_wanted_.load()),
                                    counter_.in_bytes, LivenessTimers::Clock::now(), !global_busy_);
  if (step.dead) return false;
  if (step.send_keepalive) probe_.probe(wire);
  wait_ms = static_cast<int>(step.wait.count());
  return true;
}

int ConnectionLoop::on_wake(socket_t fd, int, void*) {
  uint64_t v;
  ssize_t r = ::read(fd, &v, sizeof v);
  (void)r;
  return 0;
}

int ConnectionLoop::on_message(ssh_session, ssh_message m, void* userdata) {
  auto* self = static_cast<ConnectionLoop*>(userdata);
  if (ssh_message_type(m) != SSH_REQUEST_CHANNEL_OPEN ||
      ssh_message_subtype(m) != SSH_CHANNEL_FORWARDED_TCPIP) {
    return 1;  // libssh's default answer: a refusal
  }
  int port = ssh_message_channel_request_open_destination_port(m);
  std::shared_ptr<AcceptQueue> queue =
      port > 0 && port <= 0xFFFF ? self->accept_queues_.find(static_cast<uint16_t>(port)) : nullptr;
  if (!queue) return 1;
  ssh_channel ch = ssh_message_channel_request_open_reply_accept(m);
  if (!ch) return 0;  // libssh could not confirm it; nothing is left to answer
  auto inbox = new_channel_inbox(self->shared_from_this());
  int id = self->channels_.add(ch, inbox);
  const char* bound = ssh_message_channel_request_open_destination(m);
  const char* origin = ssh_message_channel_request_open_originator(m);
  ForwardedChannel fc;
  fc.channel = make_channel_halves(self->shared_from_this(), id, std::move(inbox));
  fc.bound_address = bound ? bound : "";
  fc.bound_port = static_cast<uint16_t>(port);
  fc.origin_address = origin ? origin : "";
  fc.origin_port = static_cast<uint16_t>(ssh_message_channel_request_open_originator_port(m));
  ++queue->waiting;
  queue->box->push(std::move(fc));
  return 0;
}

void ConnectionLoop::attach_event() {
  event_ = ssh_event_new();
  if (!event_) return;
  if (ssh_event_add_session(event_, session_.get()) != SSH_OK ||
      ssh_event_add_fd(event_, wake_fd_.get(), POLLIN, &ConnectionLoop::on_wake, this) != SSH_OK) {
    ssh_event_free(event_);
    event_ = nullptr;
  }
}

void ConnectionLoop::detach_event() {
  if (!event_) return;
  channels_.unwatch_all();
  ssh_event_remove_fd(event_, wake_fd_.get());
  ssh_event_remove_session(event_, session_.get());
  ssh_event_free(event_);
  event_ = nullptr;
}

void ConnectionLoop::wait_io(int ms) {
  if (event_) {
    // libssh takes at most 4 KiB per poll event (from the read-ahead, which reads the socket in
    // larger pieces): keep going while data is there, so a busy connection does not pay a whole
    // loop round per 4 KiB. A shorter read (or a wake-up, or room to write) left nothing behind.
    uint64_t before = counter_.in_bytes;
    if (ssh_event_dopoll(event_, ms) != SSH_OK) return;
    for (int i = 0; i < kReadRounds && counter_.in_bytes - before >= kLibsshReadSize; ++i) {
      before = counter_.in_bytes;
      if (ssh_event_dopoll(event_, 0) != SSH_OK) return;
    }
    return;
  }
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
  if (connect_started_ && (ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING)) {
    fds[0].events |= POLLOUT;
  }
  if (fd_ < 0 || disconnected_) fds[0].fd = -1;       // poll ignores negative descriptors
  if (read_ahead_ && read_ahead_->pending()) ms = 0;  // libssh has bytes to take already
  ::poll(fds, 2, ms);
  if (fds[1].revents & POLLIN) on_wake(wake_fd_.get(), 0, nullptr);
}

void ConnectionLoop::teardown() {
  std::vector<ConnectionOp> rest;
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard l(mu_);
    ended_ = true;
    rest.swap(posted_);
    hooks.swap(end_hooks_);
  }
  for (auto& op : ops_) op.abort();
  ops_.clear();
  for (auto& op : rest) op.abort();
  channels_.end_all();
  accept_queues_.end_all();
  if (session_) ssh_set_message_callback(session_.get(), nullptr, nullptr);
  detach_event();
  for (auto& hook : hooks) hook();
}

}  // namespace mk

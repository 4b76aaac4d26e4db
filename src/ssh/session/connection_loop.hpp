#pragma once
// The owner thread of one SSH connection and its loop. libssh allows a session and its channels
// to be used by one thread at a time, so each connection gets a thread that alone calls libssh
// for it: every round it takes the operations posted from other threads and steps them, services
// the channel table (stalls and queued writes), applies the liveness rules, then polls the SSH
// socket and a wake-up eventfd. When the connection ends it answers whatever is still waiting.
//
// This is the ssh layer's inside; the rest of the program uses SshConnection (connection.hpp).
#include <libssh/libssh.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "lib/async_mutex.hpp"
#include "lib/unique_fd.hpp"
#include "ssh/session/accept_queue.hpp"
#include "ssh/session/channel_table.hpp"
#include "ssh/session/keepalive_probe.hpp"
#include "ssh/session/libssh_handles.hpp"
#include "ssh/session/liveness.hpp"
#include "ssh/session/socket_read_ahead.hpp"

namespace mk {

// Work for the connection thread: `step` runs after every poll round until it returns true (it
// has then answered its caller); `abort` answers the caller when the connection has ended.
// A `global` step sends SSH global requests: it runs alone, never beside a keepalive.
// Steps are for requests that wait on libssh (SSH_AGAIN); a byte stream's writes become entries
// of the channel table's write queue at their first step, so the loop never walks them.
struct ConnectionOp {
  std::function<bool(ssh_session)> step;
  std::function<void()> abort;
  bool global = false;
};

// Hands `step` (std::optional<R>(ssh_session): empty while it must run again) to the connection
// thread through `submit` and resumes with its answer; `when_closed` answers once the connection
// has ended.
template <class R, class Submit, class Step>
asio::awaitable<R> post_connection_op(Submit submit, Step step, R when_closed, bool global) {
  // The captures refer to this frame. The initiation moves everything into the operation before
  // handing it over and touches nothing afterwards: the connection thread may answer at once and
  // resume this coroutine on another thread, which frees this frame.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [&submit, &step, &when_closed, global](auto handler) {
        Submit hand_over = std::move(submit);
        auto done =
            std::make_shared<std::function<void(R)>>(detail::resumer<R>(std::move(handler)));
        ConnectionOp op;
        op.global = global;
        op.step = [step = std::move(step), done](ssh_session s) mutable {
          std::optional<R> r = step(s);
          if (!r) return false;
          (*done)(std::move(*r));
          return true;
        };
        op.abort = [done, closed = std::move(when_closed)]() { (*done)(closed); };
        hand_over(std::move(op));
      },
      asio::use_awaitable);
}

class ConnectionLoop : public std::enable_shared_from_this<ConnectionLoop> {
 public:
  // Takes ownership of `fd`; it passes to libssh when the handshake starts (libssh closes it on
  // errors and in ssh_free, but not after our own disconnect).
  ConnectionLoop(int fd, std::string user);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Creates the libssh session and starts the thread; false when it cannot (every request then
  // answers as on a closed connection).
  bool start();

  // ---- any thread ----
  // Once the operation is queued, the thread may finish it, resume its caller and let go of the
  // last outside reference at once: submit keeps the loop alive to its end.
  void submit(ConnectionOp op);
  void wake();
  void request_stop();
  bool ended() const;
  // Runs `hook` at the end of the teardown, or at once when the loop has ended already.
  void on_end(std::function<void()> hook);
  void set_liveness(Liveness mode);

  // Runs `step` on the thread until it gives a value. Callers name their step lambdas before the
  // co_await (GCC 12 temporaries: lib/runtime.hpp).
  template <class R, class Step>
  asio::awaitable<R> post(Step step, R when_closed, bool global = false) {
    co_return co_await post_connection_op<R>([this](ConnectionOp op) { submit(std::move(op)); },
                                             std::move(step), std::move(when_closed), global);
  }

  // ---- connection thread only (from steps) ----
  ssh_session session() { return session_.get(); }
  // libssh's text when the login name was refused, else empty.
  const std::string& user_error() const { return user_error_; }
  // True while the SSH connection stands (after the handshake).
  bool connected();
  ChannelTable& channels() { return channels_; }
  // Packets handled so far (a reply can only have come when this has moved).
  uint64_t packets_in() const { return packets_.in_packets; }
  AcceptQueues& accept_queues() { return accept_queues_; }
  // The handshake is about to start: from now on libssh owns the socket.
  void handshake_started() { connect_started_ = true; }
  void handshake_done();
  // Sends a disconnect message and closes the socket.
  void disconnect_now();

 private:
  void loop();
  void step_ops();
  // Operations or a stop posted since the round began (libssh's polls may have taken their
  // wake-up).
  bool work_posted() const;
  // Liveness check; false when the connection has gone silent for too long. Sets `wait_ms`.
  bool check_liveness(int& wait_ms);
  void attach_event();
  void detach_event();
  void wait_io(int ms);
  void teardown();
  static int on_wake(socket_t fd, int revents, void* userdata);
  static int on_message(ssh_session session, ssh_message message, void* userdata);

  // Shared with other threads, under mu_.
  mutable std::mutex mu_;
  std::vector<ConnectionOp> posted_;
  std::vector<std::function<void()>> end_hooks_;
  bool stop_ = false;
  bool ended_ = false;
  std::atomic<int> liveness_wanted_{static_cast<int>(Liveness::Inactivity)};

  // Fixed after start().
  int fd_;
  UniqueFd wake_fd_;
  std::string user_;
  std::string user_error_;
  SshSessionPtr session_;

  // Connection thread only.
  ssh_event event_ = nullptr;
  ssh_counter_struct counter_{};  // bytes read from the socket
  ssh_counter_struct packets_{};  // packets handled
  std::list<ConnectionOp> ops_;
  ChannelTable channels_;
  AcceptQueues accept_queues_;
  bool connect_started_ = false;
  bool handshaken_ = false;
  bool disconnected_ = false;
  LivenessTimers liveness_;
  KeepaliveProbe probe_;
  ReadAhead* read_ahead_ = nullptr;  // on the thread's stack while it runs
  bool global_busy_ = false;         // a global request ran this round
  bool global_waiting_ = false;      // one waits for the probe's reply to be collected
};

}  // namespace mk

#pragma once
// One SSH connection and the one thread that owns it.
//
// libssh allows a session and its channels to be used by one thread at a time, so every
// connection gets its own thread running a poll loop over the SSH socket and a wake-up eventfd.
// That thread alone calls libssh for the session and its channels. Coroutines post work to it
// and are resumed with the result; channel data flows to readers through ChannelInbox. Channel
// I/O on the thread is non-blocking: writes wait in a queue until the peer's window opens, and
// a reader that falls behind stops its channel's window from growing.
//
// The thread also keeps the connection alive: with nothing received for 5 s it sends a
// keepalive@openssh.com request (want-reply); more than 3 such intervals in a row without any
// traffic, or 30 s of silence, end the connection.
#include <libssh/libssh.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "lib/async_mutex.hpp"
#include "lib/result.hpp"
#include "ssh/session/channel_inbox.hpp"
#include "ssh/session/libssh_handles.hpp"

namespace mk {

class ConnectionCore;

// Work for the connection thread: `step` runs after every poll round until it returns true (it
// has then answered its caller); `abort` answers the caller when the connection has ended.
// A `global` step sends SSH global requests: it runs alone, never beside a keepalive.
struct ConnectionOp {
  std::function<bool(ssh_session)> step;
  std::function<void()> abort;
  bool global = false;
};

// What the liveness timers watch.
enum class Liveness {
  Off,         // waiting for the user (host-key question): no limit
  Inactivity,  // handshake and authentication: 30 s of silence ends the connection
  Full,        // logged in: keepalives as well
};

// Hands `step` to the connection thread through `submit` and resumes with its answer.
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

enum class AuthReply { Success, Denied, Error };
struct AuthResult {
  AuthReply reply;
  std::string error;  // libssh's text for Error
};

// The sending side of a channel. Its requests are answered in the order they were made.
class ChannelWriter {
 public:
  ChannelWriter(std::shared_ptr<ConnectionCore> core, int id, std::shared_ptr<void> link);
  ~ChannelWriter();

  // Sends every byte, waiting for the peer's window as needed. A channel the server has closed
  // takes the bytes without error; a connection that has ended fails with "channel closed".
  asio::awaitable<Status> write(std::string bytes);
  // window-change without reply; "Channel send error" when the connection has ended.
  asio::awaitable<Status> window_change(uint16_t cols, uint16_t rows);
  // pty-req (the reply is awaited but a refusal is not an error).
  asio::awaitable<Status> request_pty(const std::string& term, uint16_t cols, uint16_t rows);
  // shell / exec with want-reply; the reply is awaited, a refusal is not an error.
  asio::awaitable<Status> request_shell();
  asio::awaitable<Status> request_exec(const std::string& command);
  // subsystem with want-reply; answers whether the server accepted it (false: refused while the
  // connection stands), or libssh's text when the request could not be sent.
  asio::awaitable<Result<bool>> request_subsystem(const std::string& name);
  // Sends EOF and close once the thread has taken the request; failures are ignored.
  asio::awaitable<void> close();

 private:
  std::shared_ptr<ConnectionCore> core_;
  int id_;
  std::shared_ptr<void> link_;
};

// A newly opened session channel: its reading side and its sending side. The channel is freed
// when both are gone.
struct ChannelHalves {
  std::shared_ptr<ChannelInbox> rx;
  std::shared_ptr<ChannelWriter> tx;
};

class SshConnection {
 public:
  // Starts the connection thread on a connected TCP socket (taking ownership of the descriptor)
  // for `user` (sent as the login name).
  static std::shared_ptr<SshConnection> start(int socket, const std::string& user);
  // Ends the connection (no disconnect message) when the last holder lets go.
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // Key exchange; the error is libssh's text.
  asio::awaitable<Status> handshake();
  // The host key's wire blob (after the handshake).
  asio::awaitable<Result<std::string>> host_key_blob();
  asio::awaitable<AuthResult> auth_password(std::string password);
  asio::awaitable<AuthResult> auth_publickey(std::shared_ptr<SshKeyPtr> key);
  asio::awaitable<AuthResult> auth_none();

  asio::awaitable<Result<ChannelHalves>> open_session_channel();
  // cancel-tcpip-forward, want-reply; the answer is awaited and ignored.
  asio::awaitable<void> cancel_remote_forward(const std::string& address, uint16_t port);
  // SSH_MSG_DISCONNECT by application ("disconnect"), then the socket is closed. Returns once
  // the message has been handed to the socket (or the connection was already gone).
  asio::awaitable<void> disconnect();

  void set_liveness(Liveness mode);
  // False once the connection has ended (for whatever reason).
  bool alive() const;

  // Runs `step` on the connection thread after every poll round until it gives a value (for
  // libssh calls that answer SSH_AGAIN); `when_closed` answers once the connection has ended.
  template <class R>
  asio::awaitable<R> run(std::function<std::optional<R>(ssh_session)> step, R when_closed,
                         bool global = false) {
    co_return co_await post_connection_op<R>([this](ConnectionOp op) { submit(std::move(op)); },
                                             std::move(step), std::move(when_closed), global);
  }

 private:
  explicit SshConnection(std::shared_ptr<ConnectionCore> core);
  void submit(ConnectionOp op);

  std::shared_ptr<ConnectionCore> core_;
};

}  // namespace mk

#pragma once
// One SSH connection as the rest of the program uses it. Each connection has its own owner
// thread (ConnectionLoop) that alone calls libssh; every request here is posted to it and
// resumes the caller with the answer. Channels come as ChannelHalves (a ChannelInbox to read,
// a ChannelWriter to send); channels the server opens for remote forwards come through a
// ForwardListener.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <asio.hpp>

#include "lib/result.hpp"
#include "ssh/session/accept_queue.hpp"
#include "ssh/session/channel_inbox.hpp"
#include "ssh/session/channel_writer.hpp"
#include "ssh/session/libssh_handles.hpp"
#include "ssh/session/liveness.hpp"

namespace mk {

class ConnectionLoop;

enum class AuthReply { Success, Denied, Error };
struct AuthResult {
  AuthReply reply;
  std::string error;  // libssh's text for Error
};

// The kinds of channel this side opens.
struct SessionChannel {};  // a shell, a command or a subsystem runs on it
struct DirectTcpip {       // the server connects to host:port (RFC 4254 section 7.2)
  std::string host;
  uint16_t port = 0;
  std::string originator_address;  // where the connection came from on this side
  uint16_t originator_port = 0;
};
using ChannelKind = std::variant<SessionChannel, DirectTcpip>;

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

  // Opens a channel; the error is libssh's text ("Socket error: disconnected" once the
  // connection has ended).
  asio::awaitable<Result<ChannelHalves>> open_channel(ChannelKind kind);
  asio::awaitable<Result<ChannelHalves>> open_session_channel();
  // Opens a session channel and sends the exec request for `command` as soon as it is open, in
  // one hand-over to the connection thread; answers once the request has its reply (a refusal
  // is no error, as with ChannelWriter::request_shell). `whole_output`: the reader wants the
  // output as a whole (ChannelInbox::batch_data). Errors: as open_channel, or libssh's text when
  // the request could not be sent.
  asio::awaitable<Result<ChannelHalves>> open_exec_channel(std::string command, bool whole_output);

  // Channels the server opens for remote forwards from `port` are queued for the listener from
  // now on (an earlier listener on the port stops getting them). Register it before the
  // tcpip-forward request, so no channel comes before it.
  asio::awaitable<std::shared_ptr<ForwardListener>> listen_forwarded(uint16_t port);
  // tcpip-forward, want-reply: the server listens on address:port. Answers the port it listens
  // on: `port` (for port 0 the server chooses one, which is not known here: 0). Errors: "The
  // request was rejected by the other party", "Channel send error" (the connection had ended),
  // "Disconnected" (it ended before the reply).
  asio::awaitable<Result<uint16_t>> request_remote_forward(const std::string& address,
                                                           uint16_t port);
  // cancel-tcpip-forward, want-reply; the answer is awaited and ignored.
  asio::awaitable<void> cancel_remote_forward(const std::string& address, uint16_t port);

  // The session is closing: on the connection thread, before any request made after this call,
  // what the peers' windows take is sent and every write that would have to wait for a window
  // fails with "channel closed" at once (now and from now on). Any thread; does not wait.
  void refuse_writes();
  // SSH_MSG_DISCONNECT by application ("disconnect"), then the socket is closed. Returns once
  // the message has been handed to the socket (or the connection was already gone).
  asio::awaitable<void> disconnect();

  void set_liveness(Liveness mode);
  // False once the connection has ended (for whatever reason).
  bool alive() const;
  // Runs `hook` once when the connection has ended (for whatever reason): on the connection's
  // thread after it has answered everything that waited, or at once on this thread when it has
  // ended already. The hook must not wait.
  void on_end(std::function<void()> hook);

 private:
  explicit SshConnection(std::shared_ptr<ConnectionLoop> loop);

  std::shared_ptr<ConnectionLoop> loop_;
};

}  // namespace mk

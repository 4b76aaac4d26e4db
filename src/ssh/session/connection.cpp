#include "ssh/session/connection.hpp"

#include "ssh/session/connection_loop.hpp"
#include "ssh/session/fingerprint.hpp"

namespace mk {

namespace {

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

// libssh's call that opens a channel of `kind` (SSH_AGAIN while it waits for the server).
int open_call(ssh_channel ch, const ChannelKind& kind) {
  if (const auto* t = std::get_if<DirectTcpip>(&kind)) {
    return ssh_channel_open_forward(ch, t->host.c_str(), t->port, t->originator_address.c_str(),
                                    t->originator_port);
  }
  return ssh_channel_open_session(ch);
}

// Where a channel's opening stands between steps.
struct Opening {
  int id = 0;            // the table entry (0 before the first step)
  uint64_t packets = 0;  // packets handled when libssh last looked for the answer
};

// One step of opening a channel of `kind` on the connection thread: the channel's id once it is
// open, nothing while the server has not answered yet, or libssh's error (the channel is then
// freed). libssh is asked again only once packets have come in: each asking polls the socket
// (and every forward's socket with it), and a round without packets brings no answer.
std::optional<Result<int>> open_step(ConnectionLoop* loop, ssh_session s,
                                     const std::shared_ptr<ChannelInbox>& inbox, Opening& at,
                                     const ChannelKind& kind) {
  int& id = at.id;
  if (id == 0) {
    if (!loop->connected()) return err("Socket error: disconnected");
    ssh_channel ch = ssh_channel_new(s);
    if (!ch) return err(ssh_get_error(s));
    id = loop->channels().add(ch, inbox);
  } else if (loop->packets_in() == at.packets) {
    return std::nullopt;
  }
  at.packets = loop->packets_in();
  ssh_channel ch = loop->channels().handle(id);
  if (!ch) return err("Socket error: disconnected");
  int rc = open_call(ch, kind);
  if (rc == SSH_AGAIN) return std::nullopt;
  if (rc != SSH_OK) {
    std::string text = ssh_get_error(s);
    loop->channels().drop(id);
    return err(text);
  }
  return id;
}

}  // namespace

std::shared_ptr<SshConnection> SshConnection::start(int socket, const std::string& user) {
  auto loop = std::make_shared<ConnectionLoop>(socket, user);
  loop->start();  // without a session every request answers as on a closed connection
  return std::shared_ptr<SshConnection>(new SshConnection(std::move(loop)));
}

SshConnection::SshConnection(std::shared_ptr<ConnectionLoop> loop) : loop_(std::move(loop)) {}

SshConnection::~SshConnection() {
  loop_->request_stop();
}

void SshConnection::set_liveness(Liveness mode) {
  loop_->set_liveness(mode);
}

bool SshConnection::alive() const {
  return !loop_->ended();
}

void SshConnection::on_end(std::function<void()> hook) {
  loop_->on_end(std::move(hook));
}

asio::awaitable<Status> SshConnection::handshake() {
  ConnectionLoop* loop = loop_.get();
  auto step = [loop](ssh_session s) -> std::optional<Status> {
    if (!loop->user_error().empty()) return err(loop->user_error());
    loop->handshake_started();
    int rc = ssh_connect(s);
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc != SSH_OK) return err(ssh_get_error(s));
    loop->handshake_done();
    return Status{};
  };
  co_return co_await loop->post<Status>(std::move(step), Status(err("Socket error: disconnected")));
}

asio::awaitable<Result<std::string>> SshConnection::host_key_blob() {
  auto step = [](ssh_session s) -> std::optional<Result<std::string>> {
    return server_host_key_blob(s);
  };
  co_return co_await loop_->post<Result<std::string>>(
      std::move(step), Result<std::string>(err("Socket error: disconnected")));
}

asio::awaitable<AuthResult> SshConnection::auth_password(std::string password) {
  auto step = [password = std::move(password)](ssh_session s) -> std::optional<AuthResult> {
    int rc = ssh_userauth_password(s, nullptr, password.c_str());
    if (rc == SSH_AUTH_AGAIN) return std::nullopt;
    return auth_result(s, rc);
  };
  co_return co_await loop_->post<AuthResult>(std::move(step), kAuthClosed);
}

asio::awaitable<AuthResult> SshConnection::auth_publickey(std::shared_ptr<SshKeyPtr> key) {
  auto step = [key = std::move(key)](ssh_session s) -> std::optional<AuthResult> {
    // libssh signs RSA with the best hash the server lists in server-sig-algs.
    int rc = ssh_userauth_publickey(s, nullptr, key->get());
    if (rc == SSH_AUTH_AGAIN) return std::nullopt;
    return auth_result(s, rc);
  };
  co_return co_await loop_->post<AuthResult>(std::move(step), kAuthClosed);
}

asio::awaitable<AuthResult> SshConnection::auth_none() {
  auto step = [](ssh_session s) -> std::optional<AuthResult> {
    int rc = ssh_userauth_none(s, nullptr);
    if (rc == SSH_AUTH_AGAIN) return std::nullopt;
    return auth_result(s, rc);
  };
  co_return co_await loop_->post<AuthResult>(std::move(step), kAuthClosed);
}

asio::awaitable<Result<ChannelHalves>> SshConnection::open_channel(ChannelKind kind) {
  ConnectionLoop* loop = loop_.get();
  auto inbox = new_channel_inbox(loop_);
  // The thread step keeps where the opening stands between rounds.
  auto at = std::make_shared<Opening>();
  auto step = [loop, inbox, at,
               kind = std::move(kind)](ssh_session s) -> std::optional<Result<int>> {
    return open_step(loop, s, inbox, *at, kind);
  };
  Result<int> opened = co_await loop->post<Result<int>>(
      std::move(step), Result<int>(err("Socket error: disconnected")));
  if (!opened) co_return failure_of(opened);
  co_return make_channel_halves(loop_, opened.value(), std::move(inbox));
}

asio::awaitable<Result<ChannelHalves>> SshConnection::open_exec_channel(std::string command,
                                                                        bool whole_output) {
  ConnectionLoop* loop = loop_.get();
  auto inbox = new_channel_inbox(loop_);
  if (whole_output) inbox->batch_data();
  // The thread step keeps the channel id and whether the channel is open between rounds.
  struct Progress {
    Opening opening;
    bool open = false;
  };
  auto at = std::make_shared<Progress>();
  auto step = [loop, inbox, at,
               command = std::move(command)](ssh_session s) -> std::optional<Result<int>> {
    if (!at->open) {
      std::optional<Result<int>> opened = open_step(loop, s, inbox, at->opening, SessionChannel{});
      if (!opened || !*opened) return opened;
      at->open = true;
    }
    ssh_channel ch = loop->channels().handle(at->opening.id);
    if (!ch) return err("Channel send error");
    int rc = ssh_channel_request_exec(ch, command.c_str());
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK || loop->connected()) return at->opening.id;  // a refusal is no error
    std::string text = ssh_get_error(s);
    loop->channels().drop(at->opening.id);
    return err(text);
  };
  // An empty text marks the end of the connection before the step finished: the text is then
  // that of the request it was waiting for.
  Result<int> started = co_await loop->post<Result<int>>(std::move(step), Result<int>(err("")));
  if (!started && started.error().empty()) {
    co_return err(at->open ? "Channel send error" : "Socket error: disconnected");
  }
  if (!started) co_return failure_of(started);
  co_return make_channel_halves(loop_, started.value(), std::move(inbox));
}

asio::awaitable<Result<ChannelHalves>> SshConnection::open_session_channel() {
  co_return co_await open_channel(SessionChannel{});
}

asio::awaitable<std::shared_ptr<ForwardListener>> SshConnection::listen_forwarded(uint16_t port) {
  ConnectionLoop* loop = loop_.get();
  auto queue = std::make_shared<AcceptQueue>();
  auto step = [loop, port, queue](ssh_session) -> std::optional<int> {
    loop->accept_queues().listen(port, queue);
    return 0;
  };
  // Once the connection has ended the listener simply never gets a channel.
  co_await loop->post<int>(std::move(step), 0);
  co_return std::make_shared<ForwardListener>(loop_, port, std::move(queue));
}

asio::awaitable<Result<uint16_t>> SshConnection::request_remote_forward(const std::string& address,
                                                                        uint16_t port) {
  ConnectionLoop* loop = loop_.get();
  auto step = [loop, address, port](ssh_session s) -> std::optional<Result<uint16_t>> {
    if (!loop->connected()) return err("Disconnected");
    // The port is not read back from the reply: libssh 0.10 takes it from whatever packet it
    // handled last, which on a busy connection is not the reply.
    int rc = ssh_channel_listen_forward(s, address.c_str(), port, nullptr);
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK) return port;
    if (!loop->connected()) return err("Disconnected");
    return err("The request was rejected by the other party");
  };
  co_return co_await loop->post<Result<uint16_t>>(
      std::move(step), Result<uint16_t>(err("Channel send error")), /*global=*/true);
}

asio::awaitable<void> SshConnection::cancel_remote_forward(const std::string& address,
                                                           uint16_t port) {
  auto step = [address, port](ssh_session s) -> std::optional<int> {
    int rc = ssh_channel_cancel_forward(s, address.c_str(), port);
    if (rc == SSH_AGAIN) return std::nullopt;
    return rc;
  };
  co_await loop_->post<int>(std::move(step), SSH_ERROR, /*global=*/true);
}

void SshConnection::refuse_writes() {
  ConnectionOp op;
  ConnectionLoop* loop = loop_.get();
  op.step = [loop](ssh_session) {
    loop->channels().refuse_writes("channel closed");
    return true;
  };
  op.abort = [] {};  // an ended connection has failed its writes already
  loop_->submit(std::move(op));
}

asio::awaitable<void> SshConnection::disconnect() {
  ConnectionLoop* loop = loop_.get();
  auto step = [loop](ssh_session) -> std::optional<int> {
    loop->disconnect_now();
    return 0;
  };
  co_await loop->post<int>(std::move(step), 0);
}

}  // namespace mk

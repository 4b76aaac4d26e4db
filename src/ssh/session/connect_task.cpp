#include "ssh/session/connect_task.hpp"

#include <atomic>

#include "lib/logging.hpp"
#include "lib/runtime.hpp"
#include "lib/white_space.hpp"
#include "ssh/session/close_session.hpp"
#include "ssh/session/connection.hpp"
#include "ssh/session/host_key_check.hpp"
#include "ssh/session/key_file.hpp"
#include "ssh/session/known_hosts.hpp"
#include "ssh/session/session_end.hpp"
#include "ssh/session/shell_reader.hpp"
#include "ssh/session/tcp_connect.hpp"

namespace mk {

namespace {

constexpr const char* kKeyPathRequired = "key_path is required for key auth";
constexpr const char* kPasswordRequired = "password is required for password auth";
constexpr const char* kAuthFailed = "SSH auth failed";
constexpr const char* kPageGone = "The page that opened the connection has gone";

std::atomic<uint64_t> session_generation_counter{1};

struct ConnectTaskArgs {
  AppHandle* app = nullptr;
  SshState state;
  SshConfig config;
  EventSender events;
  AnswerReceiver answer;
  OutcomeSender outcome;
  bool trust_unknown = false;
  bool open_shell = false;
  bool give_way = false;  // to a session registered under the id meanwhile
  PageRef owner;
};

asio::awaitable<Status> authenticate(SshConnection& conn, const SshConfig& config) {
  AuthChoice choice = choose_auth(config);
  if (!choice.error.empty()) co_return err(choice.error);
  AuthResult r{AuthReply::Error, {}};
  switch (choice.method) {
    case AuthMethod::Key: {
      std::string path(trim_white_space(*config.key_path));
      if (path.empty()) co_return err(kKeyPathRequired);
      // Result has no empty state, so the pool job hands it over inside an optional.
      // Jobs capture by reference, as the frame outlives the wait (GCC 12 temporaries:
      // lib/runtime.hpp).
      auto job = [&path] { return std::optional<Result<SshKeyPtr>>(load_private_key_file(path)); };
      Result<SshKeyPtr> key = std::move(*co_await run_blocking(std::move(job)));
      if (!key) co_return failure_of(key);
      r = co_await conn.auth_publickey(std::make_shared<SshKeyPtr>(std::move(key).value()));
      break;
    }
    case AuthMethod::Password: {
      std::string password = config.password.value_or("");
      if (trim_white_space(password).empty()) co_return err(kPasswordRequired);
      r = co_await conn.auth_password(std::move(password));
      break;
    }
    case AuthMethod::None:
      r = co_await conn.auth_none();
      break;
  }
  switch (r.reply) {
    case AuthReply::Success:
      co_return Status{};
    case AuthReply::Denied:
      co_return err(kAuthFailed);
    case AuthReply::Error:
      break;
  }
  co_return err(r.error);
}

// Opens the pseudo-terminal and the shell and starts the reader.
asio::awaitable<Status> open_shell(ConnectTaskArgs& a, const SshSessionRef& session) {
  Result<ChannelHalves> halves = err("");
  {
    auto h = co_await session->handle->lock();
    halves = co_await (*h)->open_session_channel();
  }
  if (!halves) co_return failure_of(halves);
  ChannelWriter& tx = *halves->tx;
  if (Status s = co_await tx.request_pty("xterm-256color", 80, 24); !s) co_return s;
  if (Status s = co_await tx.request_shell(); !s) co_return s;
  {
    auto g = co_await session->shell_channel->lock();
    *g = halves->tx;
  }
  asio::co_spawn(Runtime::get().executor(),
                 channel_reader_task(shell_output(*a.app, a.config.id, session->output,
                                                  a.state.sessions, session->generation),
                                     std::move(halves->rx)),
                 asio::detached);
  co_return Status{};
}

asio::awaitable<void> connect_task(ConnectTaskArgs a) {
  auto report_failure = [&a](std::string text) {
    a.events.send(ConnectEvent{ConnectEvent::Kind::Failed, text});
    a.outcome.send(err(std::move(text)));
  };

  HostKeyContext ctx;
  ctx.host = a.config.host;
  ctx.port = a.config.port;
  ctx.known_hosts_file = known_hosts_path();
  auto load = [&ctx] { return load_known_hosts(ctx.known_hosts_file); };
  ctx.known_hosts = co_await run_blocking(load);
  ctx.events = a.events;
  ctx.answer_slot = std::move(a.answer);
  ctx.trust_unknown = a.trust_unknown;

  Result<int> fd = co_await tcp_connect(a.config.host, a.config.port);
  if (!fd) {
    report_failure(fd.error());
    co_return;
  }
  std::shared_ptr<SshConnection> conn = SshConnection::start(fd.value(), a.config.username);
  if (Status s = co_await conn->handshake(); !s) {
    report_failure(s.error());
    co_return;
  }

  // Host key, before any authentication. The connection may wait for the user here.
  Result<std::string> blob = co_await conn->host_key_blob();
  if (!blob) {
    report_failure(blob.error());
    co_return;
  }
  conn->set_liveness(Liveness::Off);
  HostKeyCheck check = co_await verify_server_host_key(ctx, blob.value());
  if (!check.accepted) {
    report_failure(check.failure);
    co_return;
  }
  conn->set_liveness(Liveness::Inactivity);

  if (Status s = co_await authenticate(*conn, a.config); !s) {
    report_failure(s.error());
    co_return;
  }
  conn->set_liveness(Liveness::Full);

  auto session = std::make_shared<SshSession>();
  session->handle = std::make_shared<AsyncLocked<std::shared_ptr<SshConnection>>>(conn);
  session->forward_targets = std::make_shared<ForwardTargets>();
  session->generation = session_generation_counter.fetch_add(1);
  session->owner = a.owner;
  // A write the server never takes (a big paste into a program that does not read) holds
  // op_lock; closing the session fails it first, so the close never waits behind it.
  session->close_hooks->add([w = std::weak_ptr<SshConnection>(conn)] {
    if (auto c = w.lock()) c->refuse_writes();
  });
  // A session of the app closes once it carries nothing (see get_or_connect_session).
  if (a.give_way && !a.owner) close_when_unused(a.state, a.config.id, session);

  if (a.give_way) {
    // An on-demand connect that finds a session under the id (another window's, or one that
    // logged in while this login was slow) leaves it alone: its caller uses that one.
    if (a.state.sessions->put_if_absent(a.config.id, session)) {
      co_await session->close();
      a.events.send(ConnectEvent{ConnectEvent::Kind::Connected, {}});
      a.outcome.send(Status{});
      co_return;
    }
  } else if (auto old = a.state.sessions->put(a.config.id, session, shut_output)) {
    // A terminal's connect closes the session under its id, so two shells never share a pane;
    // its output is shut as it leaves the map, so nothing of it reaches the id after this one.
    co_await (*old)->close();
  }
  // Without a shell no reader notices the connection's end: the session leaves the map then.
  if (!a.open_shell) end_with_connection(a.state, a.config.id, session, *conn);
  conn.reset();
  a.state.session_configs->put(a.config.id,
                               RegisteredConfig{a.config, session->generation, a.owner});
  // Its page went while it connected: the page's sessions were closed before this one was in.
  if (page_gone(a.owner)) {
    if (auto mine = a.state.sessions->take_if(a.config.id,
                                              [&](const SshSessionRef& s) { return s == session; }))
      co_await close_session(a.state, a.config.id, std::move(*mine));
    report_failure(kPageGone);
    co_return;
  }

  if (a.open_shell) {
    if (Status s = co_await open_shell(a, session); !s) {
      report_failure(s.error());
      co_return;
    }
  }
  a.events.send(ConnectEvent{ConnectEvent::Kind::Connected, {}});
  a.outcome.send(Status{});
}

}  // namespace

AuthChoice choose_auth(const SshConfig& c) {
  const bool method_key = c.method && *c.method == "key";
  const bool method_password = c.method && *c.method == "password";
  if (method_key && !c.key_path) return {AuthMethod::Key, kKeyPathRequired};
  if (c.key_path) return {AuthMethod::Key, {}};
  if (method_password || c.password) return {AuthMethod::Password, {}};
  return {AuthMethod::None, {}};
}

StartedConnect start_connect(AppHandle& app, const SshState& state, SshConfig config,
                             ConnectPurpose purpose, PageRef owner) {
  auto [event_tx, event_rx] = make_mailbox<ConnectEvent>();
  auto [answer_tx, answer_rx] = make_mailbox<HostKeyAnswer>();
  auto [outcome_tx, outcome_rx] = make_mailbox<ConnectOutcome>();
  ConnectTaskArgs args;
  args.app = &app;
  args.state = state;
  args.config = std::move(config);
  args.events = std::move(event_tx);
  args.answer = std::move(answer_rx);
  args.outcome = std::move(outcome_tx);
  args.trust_unknown = purpose == ConnectPurpose::OnDemand;
  args.open_shell = purpose == ConnectPurpose::Terminal;
  args.give_way = purpose == ConnectPurpose::OnDemand;
  args.owner = std::move(owner);
  asio::co_spawn(Runtime::get().executor(), connect_task(std::move(args)),
                 [](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const std::exception& x) {
                     log_panic(x.what(), "ssh connect task", 0);
                   }
                 });
  return StartedConnect{std::move(event_rx), std::move(answer_tx), std::move(outcome_rx)};
}

}  // namespace mk

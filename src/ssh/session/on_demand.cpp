#include "ssh/session/on_demand.hpp"

#include <deque>

#include "lib/json_utf8.hpp"
#include "lib/utf8_stream.hpp"
#include "lib/white_space.hpp"
#include "ssh/session/connect_task.hpp"

namespace mk {

namespace {

// A fresh session may be closed again (its connection ended, or another command's lease was its
// last) before this caller leases it: it then connects once more.
constexpr int kConnects = 2;

// The session under `id` with a use of it, taken under one hold of the map's lock; none when
// there is none or it is closing.
std::optional<SessionLease> lease_live(const SessionMap& sessions, const std::string& id) {
  SessionUse use;
  std::optional<SshSessionRef> live = sessions.get_if(id, [&use](const SshSessionRef& s) {
    use = s->uses->enter();
    return use != nullptr;
  });
  if (!live) return std::nullopt;
  return SessionLease{std::move(*live), std::move(use)};
}

}  // namespace

asio::awaitable<Result<SessionLease>> get_or_connect_session(AppHandle& app, const SshState& state,
                                                             const std::string& id) {
  for (int connects = 0;; ++connects) {
    if (std::optional<SessionLease> live = lease_live(*state.sessions, id))
      co_return std::move(*live);
    if (connects == kConnects) co_return err("Connection not found after connect");
    std::optional<RegisteredConfig> registered = state.session_configs->get(id);
    if (!registered) co_return err("Session config not found");

    StartedConnect started = start_connect(app, state, std::move(registered->config),
                                           ConnectPurpose::OnDemand, std::move(registered->owner));
    (void)co_await started.events->recv();
    auto outcome = co_await started.outcome->recv();
    if (outcome.status != RecvStatus::Value) co_return err("channel closed");
    if (!*outcome.value) co_return err(outcome.value->error());
  }
}

asio::awaitable<Result<std::string>> exec_remote_command(const SshSessionRef& session,
                                                         const std::string& command) {
  Result<ExecOutput> out = co_await exec_remote_output(session, command);
  if (!out) co_return failure_of(out);
  co_return std::move(out->text);
}

asio::awaitable<Result<ExecOutput>> exec_remote_output(
    const SshSessionRef& session, const std::string& command,
    std::function<void(std::shared_ptr<ChannelWriter>)> on_open) {
  Result<ChannelHalves> halves = err("");
  {
    auto h = co_await session->handle->lock();
    // Only the whole output is wanted: the reader is woken when it is complete (or large).
    halves = co_await (*h)->open_exec_channel(command, /*whole_output=*/true);
  }
  if (!halves) co_return failure_of(halves);
  if (on_open) on_open(halves->tx);

  std::string out;
  std::deque<ChannelMsg> batch;
  bool done = false;
  bool cut = false;
  while (!done) {
    batch.clear();
    if (!co_await halves->rx->next(batch)) break;
    for (const ChannelMsg& m : batch) {
      using K = ChannelMsg::Kind;
      if (m.kind == K::Data || m.kind == K::ExtData) {
        out += m.bytes;
        if (out.size() > kExecOutputCap) done = cut = true;
      } else if (m.kind == K::Eof || m.kind == K::Close || m.kind == K::EndOfStream) {
        done = true;  // the exit status alone does not end it: output may still follow
      }
      if (done) break;
    }
  }
  co_return ExecOutput{std::string(trim_white_space(utf8_lossy(out))), cut};
}

}  // namespace mk

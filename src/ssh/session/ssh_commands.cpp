/*
 * Implements the session commands and registers them with the dispatcher. connect_ssh replaces any
 * session under the id, starts a connect task and answers with its first event: a host-key
 * question parked in pending_verifications, a failure, or, once connected, the final outcome.
 * confirm_connection sends the page's answer to a parked question and waits for that outcome.
 * disconnect_ssh rejects a parked question and closes the session. write_ssh and resize_ssh pass
 * through to the session.
 */
#include "ssh/session/ssh_commands.hpp"

#include "ssh/session/close_session.hpp"
#include "ssh/session/connect_task.hpp"

namespace mk {

namespace {

using Clock = std::chrono::steady_clock;
// How long connect_ssh waits for the connect task's first event; the outcome that follows
// Connected is awaited with no limit.
constexpr auto kConnectLimit = std::chrono::seconds(15);
// How long confirm_connection waits for the outcome after the host-key answer is sent.
constexpr auto kConfirmLimit = std::chrono::seconds(30);

// Maps the connect outcome to the command's answer: an error value keeps its own text, a closed
// mailbox gives "channel closed", and a timeout gives the `timeout` text.
Result<Json> outcome_answer(const Mailbox<ConnectOutcome>::Received& r, const char* timeout) {
  switch (r.status) {
    case RecvStatus::Value:
      if (!*r.value) return err(r.value->error());
      return Json("connected");
    case RecvStatus::Closed:
      return err("channel closed");
    case RecvStatus::Timeout:
      break;
  }
  return err(timeout);
}

// The host-key question: the prefix, the 50-character fingerprint and, when the key's type has a
// name, one blank and that name ("verification_needed:SHA256:... ED25519"). The page's one
// reader of it is ui/src/components/dialogs/hostKeyQuestion.ts.
std::string host_key_question(const ConnectEvent& e) {
  std::string text = "verification_needed:" + e.text;
  if (!e.key_type.empty()) text += " " + e.key_type;
  return text;
}

}  // namespace

asio::awaitable<Answer> connect_ssh(AppHandle& app, const SshState& state, SshConfig config,
                                    const PageRef& owner) {
  const std::string id = config.id;
  // The page listens for the new session on this id now: the old one sends nothing more.
  if (auto old = state.sessions->take(id, shut_output)) {
    co_await close_session(state, id, std::move(*old));
  }
  state.pending_verifications->take(id);  // an earlier question under the id is rejected

  StartedConnect started =
      start_connect(app, state, std::move(config), ConnectPurpose::Terminal, owner);
  auto first = co_await started.events->recv_until(Clock::now() + kConnectLimit);
  switch (first.status) {
    case RecvStatus::Timeout:
      co_return err("Connect timeout");
    case RecvStatus::Closed:
      co_return err("Connect task ended");
    case RecvStatus::Value:
      break;
  }
  const ConnectEvent& e = *first.value;
  switch (e.kind) {
    case ConnectEvent::Kind::VerificationNeeded:
      // The answer sender and the outcome receiver are parked so that confirm_connection can
      // finish this connect later; the question itself goes back to the page as this command's
      // answer.
      state.pending_verifications->put(
          id, PendingVerification{std::move(started.answer), started.outcome, owner});
      // Its page went meanwhile: nobody will answer the question, so it is rejected now.
      if (page_gone(owner)) {
        // The owner check in take_if removes only the entry this call put, not one a newer connect
        // on the same id put meanwhile; the empty HostKeyAnswer is the rejection.
        if (auto pv = state.pending_verifications->take_if(
                id, [&](const PendingVerification& p) { return p.owner == owner; }))
          pv->answer_tx.send(HostKeyAnswer());
      }
      co_return Json(host_key_question(e));
    case ConnectEvent::Kind::Failed:
      co_return err(e.text);
    case ConnectEvent::Kind::Connected:
      break;
  }
  // No question is pending after Connected, so the answer sender is released before waiting for
  // the outcome.
  started.answer.reset();
  auto outcome = co_await started.outcome->recv();
  co_return outcome_answer(outcome, "channel closed");
}

asio::awaitable<Answer> confirm_connection(const SshState& state, const std::string& id,
                                           bool add_to_known_hosts) {
  std::optional<PendingVerification> pv = state.pending_verifications->take(id);
  if (!pv) co_return err("No pending verification");
  pv->answer_tx.send(HostKeyAnswer(add_to_known_hosts));
  pv->answer_tx.reset();
  // A confirm whose outcome takes longer than kConfirmLimit answers "Confirm timeout"; a closed
  // outcome mailbox gives "channel closed".
  auto outcome = co_await pv->outcome_rx->recv_until(Clock::now() + kConfirmLimit);
  co_return outcome_answer(outcome, "Confirm timeout");
}

asio::awaitable<Answer> disconnect_ssh(const SshState& state, const std::string& id) {
  // A question still parked under the id is rejected with an empty answer; the registered settings
  // go only when a session was actually in the map.
  if (auto pv = state.pending_verifications->take(id)) pv->answer_tx.send(HostKeyAnswer());
  if (auto s = state.sessions->take(id)) {
    co_await close_session(state, id, std::move(*s));
    state.session_configs->take(id);  // whoever registered them: the id's settings go too
  }
  co_return Json(nullptr);
}

asio::awaitable<Answer> write_ssh(const SshState& state, const std::string& id, std::string data) {
  // A missing session answers null, not an error.
  SshSessionRef session = state.sessions->get(id).value_or(nullptr);
  if (!session) co_return Json(nullptr);
  Status st = co_await session->write(std::move(data));
  co_return terminal_answer(st);
}

asio::awaitable<Answer> resize_ssh(const SshState& state, const std::string& id, uint16_t rows,
                                   uint16_t cols) {
  SshSessionRef session = state.sessions->get(id).value_or(nullptr);
  if (!session) co_return Json(nullptr);
  // SshSession::resize takes cols before rows, the reverse of this command's order.
  Status st = co_await session->resize(cols, rows);
  co_return terminal_answer(st);
}

void register_ssh_commands(Dispatcher& d, AppHandle& app, const SshState& state) {
  d.add_sync("register_session_config", [state](const Args& a) -> Result<Json> {
    SshConfig config = a.record<SshConfig>("config", read_ssh_config);
    std::string id = config.id;
    // Overwrites any settings already registered under the id.
    state.session_configs->put(id, RegisteredConfig{std::move(config), 0, nullptr});
    return Json(nullptr);
  });
  d.add_sync("ssh_session_exists", [state](const Args& a) -> Result<Json> {
    return Json(state.sessions->contains(a.text("id")));
  });
  d.add_async(
      "connect_ssh",
      [&app, state](const Args& a) -> asio::awaitable<Answer> {
        SshConfig config = a.record<SshConfig>("config", read_ssh_config);
        // a.page() becomes the session's owner.
        co_return co_await connect_ssh(app, state, std::move(config), a.page());
      },
      OrderBy::ConfigId);
  d.add_async(
      "confirm_connection",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        bool add = a.boolean("addToKnownHosts");
        co_return co_await confirm_connection(state, id, add);
      },
      OrderBy::Id);
  d.add_async(
      "disconnect_ssh",
      [state](const Args& a) -> asio::awaitable<Answer> {
        co_return co_await disconnect_ssh(state, a.text("id"));
      },
      OrderBy::Id);
  d.add_async(
      "write_ssh",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        std::string data = a.text("data");
        co_return co_await write_ssh(state, id, std::move(data));
      },
      OrderBy::Id);
  d.add_async(
      "resize_ssh",
      [state](const Args& a) -> asio::awaitable<Answer> {
        std::string id = a.text("id");
        uint16_t rows = a.u16("rows");
        uint16_t cols = a.u16("cols");
        co_return co_await resize_ssh(state, id, rows, cols);
      },
      OrderBy::Id);
}

}  // namespace mk

#include "ssh/session/page_sessions.hpp"

#include "lib/runtime.hpp"
#include "ssh/session/close_session.hpp"

namespace mk {

namespace {

// Holds its own copies: it runs after the caller has returned.
asio::awaitable<void> close_owned(SshState state, std::string id, SshSessionRef session) {
  co_await close_session(state, id, std::move(session));
}

}  // namespace

void close_page_sessions(const SshState& state, const PageRef& page) {
  auto questions = state.pending_verifications->take_all_if(
      [&](const PendingVerification& p) { return p.owner == page; });
  for (auto& [id, question] : questions) question.answer_tx.send(HostKeyAnswer());

  auto sessions =
      state.sessions->take_all_if([&](const SshSessionRef& s) { return s->owner == page; });
  for (auto& [id, session] : sessions)
    asio::co_spawn(Runtime::get().executor(), close_owned(state, id, std::move(session)),
                   asio::detached);
}

}  // namespace mk

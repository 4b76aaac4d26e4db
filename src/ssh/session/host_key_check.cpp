#include "ssh/session/host_key_check.hpp"

#include "lib/runtime.hpp"
#include "ssh/session/fingerprint.hpp"

namespace mk {

namespace {
constexpr const char* kRejected = "Unknown server key";
}

asio::awaitable<HostKeyCheck> verify_server_host_key(HostKeyContext& ctx,
                                                     const std::string& key_blob) {
  std::string fingerprint = fingerprint_sha256(key_blob);
  std::string host_id = known_host_id(ctx.host, ctx.port);
  HostKeyVerdict verdict = check_known_host(ctx.known_hosts, host_id, fingerprint);
  switch (verdict.decision) {
    case HostKeyDecision::Accept:
      co_return HostKeyCheck{true, {}};
    case HostKeyDecision::Mismatch:
      co_return HostKeyCheck{false, verdict.failure_text};
    case HostKeyDecision::Unknown:
      break;
  }
  if (ctx.trust_unknown) co_return HostKeyCheck{false, unknown_host_key_text(host_id)};

  ctx.events.send(
      ConnectEvent{ConnectEvent::Kind::VerificationNeeded, fingerprint, key_type_label(key_blob)});
  AnswerReceiver slot = std::move(ctx.answer_slot);
  ctx.answer_slot.reset();
  if (!slot) co_return HostKeyCheck{false, kRejected};
  auto answer = co_await slot->recv();
  if (answer.status != RecvStatus::Value || !answer.value->has_value()) {
    co_return HostKeyCheck{false, kRejected};
  }
  if (**answer.value) {
    KnownHostRecord record{fingerprint, openssh_public_key_text(key_blob)};
    ctx.known_hosts[host_id] = record;
    // The outcome does not change the decision: the key is accepted for this connection.
    // By reference, as this frame outlives the job (GCC 12 temporaries: lib/runtime.hpp).
    auto save = [&ctx, &host_id, &record] {
      return save_known_host(ctx.known_hosts_file, host_id, record).ok();
    };
    (void)co_await run_blocking(std::move(save));
  }
  co_return HostKeyCheck{true, {}};
}

}  // namespace mk

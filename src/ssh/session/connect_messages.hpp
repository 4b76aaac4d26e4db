#pragma once
// What a connect task, its host-key check and the commands that started it tell each other.
#include <memory>
#include <optional>
#include <string>

#include "lib/mailbox.hpp"
#include "lib/page_scope.hpp"
#include "lib/result.hpp"

namespace mk {

// The first thing a connect reports: a host-key question, success, or a failure text.
struct ConnectEvent {
  enum class Kind { VerificationNeeded, Connected, Failed };
  Kind kind;
  std::string text;      // the fingerprint (VerificationNeeded) or the failure text (Failed)
  std::string key_type;  // VerificationNeeded: the key's type name, empty when it has none
};

// The user's decision on a host key: absent rejects, false accepts once, true accepts and saves.
using HostKeyAnswer = std::optional<bool>;

// The connect task's final result.
using ConnectOutcome = Status;

using EventSender = Sender<ConnectEvent>;
using EventReceiver = std::shared_ptr<Mailbox<ConnectEvent>>;
using AnswerSender = Sender<HostKeyAnswer>;
using AnswerReceiver = std::shared_ptr<Mailbox<HostKeyAnswer>>;
using OutcomeSender = Sender<ConnectOutcome>;
using OutcomeReceiver = std::shared_ptr<Mailbox<ConnectOutcome>>;

// A host-key question waiting for the user, kept under the session id.
struct PendingVerification {
  AnswerSender answer_tx;
  OutcomeReceiver outcome_rx;
  PageRef owner;  // the page that asked (none: headless)
};

}  // namespace mk

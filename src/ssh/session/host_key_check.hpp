#pragma once
// The host-key decision for one connection, made right after key exchange and before any
// authentication.
#include <cstdint>
#include <filesystem>
#include <string>

#include <asio.hpp>

#include "ssh/session/connect_messages.hpp"
#include "ssh/session/known_hosts.hpp"

namespace mk {

struct HostKeyContext {
  std::string host;  // as configured: it forms the host id with the port
  uint16_t port = 0;
  KnownHostsMap known_hosts;  // this connection's copy of known_hosts.json
  std::filesystem::path known_hosts_file;
  EventSender events;
  AnswerReceiver answer_slot;  // taken by the first question
  // On-demand connects: a key without an entry is refused instead of put to the user.
  bool trust_unknown = false;
};

struct HostKeyCheck {
  bool accepted;
  std::string failure;  // why the key was refused
};

// A remembered, equal key: accept. A remembered, different key: refuse with the mismatch text.
// No entry: on-demand connects refuse with a text that asks for a terminal connect first;
// interactive ones send VerificationNeeded and wait for the user's answer (none: refuse with
// "Unknown server key"; no: accept; yes: save to known_hosts.json, then accept).
asio::awaitable<HostKeyCheck> verify_server_host_key(HostKeyContext& ctx,
                                                     const std::string& key_blob);

}  // namespace mk

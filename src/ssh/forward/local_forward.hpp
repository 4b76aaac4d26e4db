#pragma once
// Local forwards: a listener on 127.0.0.1 whose connections are carried through the session to
// a destination that the SSH server connects to (a direct-tcpip channel per connection).
#include <cstdint>
#include <string>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "lib/app_handle.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// Finds or connects the session of `id`, listens on 127.0.0.1:`local_port` and records the
// forward under that port; null, also when the port is already forwarded in this session.
asio::awaitable<Answer> start_local_forward(AppHandle& app, const SshState& state,
                                            const std::string& id, uint16_t local_port,
                                            const std::string& dest_host, uint16_t dest_port);
// Removes the forward of `local_port` from the live session of `id` and waits until its port is
// closed; null in every case.
asio::awaitable<Answer> stop_local_forward(const SshState& state, const std::string& id,
                                           uint16_t local_port);

}  // namespace mk

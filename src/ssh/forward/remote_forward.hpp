#pragma once
// Remote forwards: the server listens on its 127.0.0.1 and hands each connection back as a
// forwarded-tcpip channel, which is relayed to a destination that this machine connects to.
#include <cstdint>
#include <string>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "lib/app_handle.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// Finds or connects the session of `id`, asks the server to listen on 127.0.0.1:`remote_port`
// and records the destination under that port; null, or the request's error text ("The request
// was rejected by the other party", "Channel send error", "Disconnected"). For port 0 a free
// port of the server is taken: the forward is listed under 0 and routes the port bound.
asio::awaitable<Answer> start_remote_forward(AppHandle& app, const SshState& state,
                                             const std::string& id, uint16_t remote_port,
                                             const std::string& dest_host, uint16_t dest_port);
// Forgets the forward of `remote_port` on the live session of `id` and cancels it on the
// server; null in every case.
asio::awaitable<Answer> stop_remote_forward(const SshState& state, const std::string& id,
                                            uint16_t remote_port);

}  // namespace mk

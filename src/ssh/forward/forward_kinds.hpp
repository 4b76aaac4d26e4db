#pragma once
// The two kinds of port forward, each a start and a stop on one session (the commands in
// forward_commands find the session: a start finds or connects it, a stop takes the live one).
//   local (local_forward.cpp): a listener on 127.0.0.1 whose connections are carried through the
//     session to a destination that the SSH server connects to (a direct-tcpip channel each);
//   remote (remote_forward.cpp): the server listens on its 127.0.0.1 and hands each connection
//     back as a forwarded-tcpip channel, relayed to a destination that this machine connects to.
#include <cstdint>
#include <string>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "ssh/session/ssh_session.hpp"

namespace mk {

// A start's answer when its session started closing meanwhile.
inline constexpr const char* kSessionClosing = "Disconnected";

// Listens on 127.0.0.1:`local_port` and records the forward under that port, holding one use of
// the session; null, also when the port is already forwarded in this session. "Disconnected"
// when the session started closing meanwhile (the port is free again by then).
asio::awaitable<Answer> start_local_forward(SshSession& session, uint16_t local_port,
                                            const std::string& dest_host, uint16_t dest_port);
// Removes the forward of `local_port` and waits until its port is closed.
asio::awaitable<void> stop_local_forward(SshSession& session, uint16_t local_port);

// Asks the server to listen on 127.0.0.1:`remote_port` and records the destination under that
// port, holding one use of the session; null, or the request's error text ("The request was
// rejected by the other party", "Channel send error", "Disconnected"; "Disconnected" also when
// the session started closing meanwhile, and the server's listener is cancelled). For port 0 a free
// port of the server is taken: the forward is listed under 0 and routes the port bound.
asio::awaitable<Answer> start_remote_forward(SshSession& session, uint16_t remote_port,
                                             const std::string& dest_host, uint16_t dest_port);
// Forgets the forward of `remote_port` and cancels it on the server.
asio::awaitable<void> stop_remote_forward(SshSession& session, uint16_t remote_port);

}  // namespace mk

#pragma once
// The listening side of one local forward: a TCP listener on 127.0.0.1 whose accept loop hands
// every accepted connection (with the peer's address) to a callback until it is stopped.
//
// A stop, or the last LocalForwardHandle copy going away, closes the listening socket at once;
// connections accepted earlier are not touched. A transient accept failure (a connection reset
// before it was taken, no descriptors left, an interrupted call) does not end the loop: it waits
// briefly and accepts again. Any other accept failure ends it; its handle stays valid.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <asio.hpp>

#include "lib/result.hpp"
#include "ssh/session/ssh_session.hpp"

namespace mk {

class LoopbackListener;

// Receives each accepted connection, on the listener's thread; it must not wait.
using OnAccepted = std::function<void(asio::ip::tcp::socket, asio::ip::tcp::endpoint peer)>;

// How long the loop waits after a transient accept failure.
inline constexpr std::chrono::milliseconds kAcceptBackoff{100};

// Binds 127.0.0.1:`port` and listens. The error is the system's text, as in
// "Address already in use (os error 98)".
Result<std::shared_ptr<LoopbackListener>> bind_loopback(uint16_t port);

// Starts the accept loop of a bound listener. The handle's `stop` stops it, `wait` resumes once
// it has ended (one waiter at a time); destroying every copy of the handle also stops it.
LocalForwardHandle start_accepting(std::shared_ptr<LoopbackListener> listener,
                                   OnAccepted on_accepted);

// True for the accept failures after which the loop goes on.
bool transient_accept_error(const std::error_code& ec);

// The port the listener is bound to (for tests: a forward on port 0 does not report it).
uint16_t bound_port(const LoopbackListener& listener);

}  // namespace mk

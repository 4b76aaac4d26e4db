#pragma once
// The TCP part of a connect: name resolution on the blocking pool, then each address in turn.
#include <cstdint>
#include <string>
#include <vector>

#include <asio.hpp>

#include "lib/result.hpp"

namespace mk {

// A connected socket descriptor (owned by the caller) with TCP_NODELAY set. Errors: the
// resolver's message, "could not resolve to any address", or the system's text for the last
// address tried ("Connection refused (os error 111)").
asio::awaitable<Result<int>> tcp_connect(const std::string& host, uint16_t port);

// A socket connected to the first of `endpoints` that accepts, tried in turn, on the current
// executor; or the system's text for the last failure. Its descriptor is close-on-exec from its
// creation (Asio opens sockets without that flag), so no program started meanwhile inherits it.
asio::awaitable<Result<asio::ip::tcp::socket>> connect_first(
    const std::vector<asio::ip::tcp::endpoint>& endpoints);

}  // namespace mk

#pragma once
// The TCP part of a connect: name resolution on the blocking pool, then each address in turn.
#include <cstdint>
#include <string>

#include <asio.hpp>

#include "lib/result.hpp"

namespace mk {

// A connected socket descriptor (owned by the caller) with TCP_NODELAY set. Errors: the
// resolver's message, "could not resolve to any address", or the system's text for the last
// address tried ("Connection refused (os error 111)").
asio::awaitable<Result<int>> tcp_connect(const std::string& host, uint16_t port);

}  // namespace mk

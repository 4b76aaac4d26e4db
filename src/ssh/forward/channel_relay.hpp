#pragma once
// The two-way copy of a forwarded connection: bytes from a TCP socket go into an SSH channel and
// the channel's data goes to the socket, each direction one batch at a time, so a slow side
// stalls the other (through the SSH window, or by leaving the socket unread) and nothing grows
// without bound. End of stream is passed across as a half-close: the socket's end of input
// becomes the channel's EOF, the channel's EOF shuts down the socket's sending side, and the
// other direction goes on. The copy ends when both directions have ended, when the server
// closes the channel, or at the first error on either side; the socket is then closed and the
// channel released. Nothing is reported.
#include <cstddef>

#include <asio.hpp>

#include "ssh/session/connection.hpp"

namespace mk {

// The least bytes asked of the socket per read (an end of stream shows as an empty read).
inline constexpr size_t kRelayChunk = 8192;
// The most bytes taken from the socket at once and handed to the channel in one write (one trip
// to the connection's thread, which gives libssh up to this much per channel per round), when
// the socket holds that much already.
inline constexpr size_t kRelayBatch = 256 * 1024;

// Runs the copy on the socket's executor (a strand); returns at once.
void start_relay(asio::ip::tcp::socket socket, ChannelHalves channel);

}  // namespace mk

#pragma once
// The two-way copy of a forwarded connection between a TCP socket and an SSH channel. Both
// directions run on the connection's own thread as far as they can: it reads the socket into
// the channel whenever the peer's window has room, and writes the channel's data to the socket
// while the socket takes it at once; data the socket does not take waits in the channel's inbox
// and is written from the socket's strand. So a slow side stalls the other (through the SSH
// window, or by leaving the socket unread) and nothing grows without bound. End of stream is
// passed across as a half-close: the socket's end of input becomes the channel's EOF, the
// channel's EOF shuts down the socket's sending side, and the other direction goes on. The copy
// ends when the server closes the channel, or at the first error on either side; the socket is
// then closed and the channel released. Nothing is reported.
#include <asio.hpp>

#include "ssh/session/connection.hpp"
#include "ssh/session/session_uses.hpp"

namespace mk {

// Runs the copy on the socket's executor (a strand); returns at once. `use` (of the session the
// channel belongs to) is held until the copy ends: a connection carried keeps its session open
// after its forward has stopped.
void start_relay(asio::ip::tcp::socket socket, ChannelHalves channel, SessionUse use);

}  // namespace mk

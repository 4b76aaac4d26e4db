#pragma once
// A channel as its users hold it: the receiving side (ChannelInbox) and the sending side
// (ChannelWriter). Every request is carried out on the connection's owner thread.
#include <cstdint>
#include <memory>
#include <string>

#include <asio.hpp>

#include "lib/result.hpp"
#include "ssh/session/channel_inbox.hpp"

namespace mk {

class ConnectionLoop;

// The sending side of a channel. Its requests are answered in the order they were made.
class ChannelWriter {
 public:
  ChannelWriter(std::shared_ptr<ConnectionLoop> loop, int id, std::shared_ptr<void> link);
  ~ChannelWriter();

  // Sends every byte, waiting for the peer's window as needed. A channel the server has closed
  // takes the bytes without error; a connection that has ended fails with "channel closed", and
  // so does one that is closing while the bytes would have to wait for the peer's window.
  asio::awaitable<Status> write(std::string bytes);
  // window-change without reply; "Channel send error" when the connection has ended.
  asio::awaitable<Status> window_change(uint16_t cols, uint16_t rows);
  // pty-req (the reply is awaited but a refusal is not an error).
  asio::awaitable<Status> request_pty(const std::string& term, uint16_t cols, uint16_t rows);
  // shell with want-reply; the reply is awaited, a refusal is not an error.
  asio::awaitable<Status> request_shell();
  // subsystem with want-reply; answers whether the server accepted it (false: refused while the
  // connection stands), or libssh's text when the request could not be sent.
  asio::awaitable<Result<bool>> request_subsystem(const std::string& name);
  // The channel's bytes come from socket `fd` from now on, read by the connection thread as the
  // peer's window allows (see ChannelTable::read_socket): its end of stream is sent as EOF, a
  // read error closes the channel. stop_reading answers once the socket is no longer read; call
  // it before closing the socket.
  asio::awaitable<void> read_socket(int fd);
  asio::awaitable<void> stop_reading();
  // Sends EOF (this side sends nothing more; the peer may) after the writes made before it;
  // answers once it has gone to libssh. Failures are ignored.
  asio::awaitable<void> send_eof();
  // Sends the close (with EOF unless sent) once the thread has taken the request; writes still
  // waiting fail with "channel closed" and nothing more goes out on the channel. Failures are
  // ignored.
  asio::awaitable<void> close();

 private:
  asio::awaitable<void> end(bool close);

  std::shared_ptr<ConnectionLoop> loop_;
  int id_;
  std::shared_ptr<void> link_;
};

// An open channel: its reading side and its sending side. The channel is freed on the
// connection thread when both are gone.
struct ChannelHalves {
  std::shared_ptr<ChannelInbox> rx;
  std::shared_ptr<ChannelWriter> tx;
};

// An inbox whose reader wakes `loop` when it has caught up with a stalled channel.
std::shared_ptr<ChannelInbox> new_channel_inbox(const std::shared_ptr<ConnectionLoop>& loop);
// The halves of the channel `id` of `loop`, whose table fills `inbox`.
ChannelHalves make_channel_halves(const std::shared_ptr<ConnectionLoop>& loop, int id,
                                  std::shared_ptr<ChannelInbox> inbox);

}  // namespace mk

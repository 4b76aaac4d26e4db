#include "ssh/forward/channel_relay.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <deque>
#include <string>
#include <vector>

namespace mk {

namespace {

struct Relay {
  asio::ip::tcp::socket socket;
  ChannelHalves channel;
  SessionUse use;
  bool closed = false;  // on the socket's strand
};

// Ends both directions: the connection thread stops reading the socket and writing to it, the
// socket closes (a pending write fails) and the channel is closed on the server, whose reply ends
// the channel's reading side.
asio::awaitable<void> shut(Relay& r) {
  if (r.closed) co_return;
  r.closed = true;
  r.channel.rx->direct_to(-1);
  co_await r.channel.tx->stop_reading();
  std::error_code ignored;
  r.socket.close(ignored);
  co_await r.channel.tx->close();
}

// Writes the gathered buffers whole; false when the socket failed.
asio::awaitable<bool> flush(Relay& r, std::vector<asio::const_buffer>& out) {
  if (out.empty()) co_return true;
  auto [ec, n] =
      co_await asio::async_write(r.socket, out, asio::experimental::as_tuple(asio::use_awaitable));
  out.clear();
  co_return !ec;
}

// Writes the Data messages of `batch` to the socket in order; false when the channel's side of
// the copy has ended (closed, or the connection gone) or the socket failed.
asio::awaitable<bool> deliver(Relay& r, std::deque<ChannelMsg>& batch) {
  std::vector<asio::const_buffer> out;
  for (const ChannelMsg& m : batch) {
    using K = ChannelMsg::Kind;
    switch (m.kind) {
      case K::Data:
        out.push_back(asio::buffer(m.bytes));
        break;
      case K::Eof: {
        if (!co_await flush(r, out)) co_return false;
        std::error_code ignored;
        r.socket.shutdown(asio::socket_base::shutdown_send, ignored);
        break;
      }
      case K::Close:
      case K::EndOfStream:
        (void)co_await flush(r, out);
        co_return false;
      default:  // stderr data, exit status and the like do not occur on these channels
        break;
    }
  }
  co_return co_await flush(r, out);
}

// The connection thread reads the socket into the channel as the peer's window allows, and
// writes the channel's data to the socket itself while the socket takes it at once; what it
// could not write comes through the inbox and is written here, after which the direct writes
// resume. Ends when the channel's side ends or the socket fails.
asio::awaitable<void> relay(std::shared_ptr<Relay> r) {
  int fd = r->socket.native_handle();
  r->channel.rx->direct_to(fd);
  co_await r->channel.tx->read_socket(fd);
  std::deque<ChannelMsg> batch;
  for (;;) {
    batch.clear();
    if (!co_await r->channel.rx->next(batch) || !co_await deliver(*r, batch)) break;
    r->channel.rx->resume_direct();
  }
  co_await shut(*r);
}

}  // namespace

void start_relay(asio::ip::tcp::socket socket, ChannelHalves channel, SessionUse use) {
  std::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);  // small requests go out at once
  auto r = std::make_shared<Relay>(Relay{std::move(socket), std::move(channel), std::move(use)});
  auto ex = r->socket.get_executor();
  asio::co_spawn(ex, relay(std::move(r)), asio::detached);
}

}  // namespace mk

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
  bool closed = false;  // on the socket's strand
};

asio::awaitable<void> close_channel(std::shared_ptr<ChannelWriter> tx) {
  co_await tx->close();
}

// Ends both directions: the socket closes (a pending read or write fails) and the channel is
// closed on the server, whose reply ends the channel's reading side.
void shut(Relay& r) {
  if (r.closed) return;
  r.closed = true;
  std::error_code ignored;
  r.socket.close(ignored);
  asio::co_spawn(r.socket.get_executor(), close_channel(r.channel.tx), asio::detached);
}

// Reads the socket in kRelayChunk pieces and hands them to the channel, at most
// kRelayBatch bytes per write: after the first read of a round, whatever the socket already
// holds is taken too, without waiting. The next round starts only once the channel has taken
// the batch, so a server that does not read stalls the client.
asio::awaitable<void> socket_to_channel(std::shared_ptr<Relay> r) {
  std::string chunk(kRelayChunk, '\0');
  std::error_code ec;
  r->socket.non_blocking(true, ec);  // the reads that must not wait; async reads still wait
  for (;;) {
    auto [rec, n] = co_await r->socket.async_read_some(
        asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
    std::string batch(chunk.data(), rec ? 0 : n);
    while (!rec && batch.size() + kRelayChunk <= kRelayBatch) {
      size_t more = r->socket.read_some(asio::buffer(chunk), rec);
      if (rec == asio::error::would_block) {
        rec = {};
        break;
      }
      batch.append(chunk.data(), rec ? 0 : more);
    }
    if (!batch.empty()) {
      Status st = co_await r->channel.tx->write(std::move(batch));
      if (!st) {
        shut(*r);
        co_return;
      }
    }
    if (rec == asio::error::eof) {
      co_await r->channel.tx->send_eof();
      co_return;
    }
    if (rec) {
      shut(*r);
      co_return;
    }
  }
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

asio::awaitable<void> channel_to_socket(std::shared_ptr<Relay> r) {
  std::deque<ChannelMsg> batch;
  for (;;) {
    batch.clear();
    if (!co_await r->channel.rx->next(batch) || !co_await deliver(*r, batch)) break;
  }
  shut(*r);
}

}  // namespace

void start_relay(asio::ip::tcp::socket socket, ChannelHalves channel) {
  std::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);  // small requests go out at once
  auto r = std::make_shared<Relay>(Relay{std::move(socket), std::move(channel)});
  auto ex = r->socket.get_executor();
  asio::co_spawn(ex, socket_to_channel(r), asio::detached);
  asio::co_spawn(ex, channel_to_socket(std::move(r)), asio::detached);
}

}  // namespace mk

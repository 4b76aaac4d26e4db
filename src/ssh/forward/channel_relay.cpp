#include "ssh/forward/channel_relay.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "lib/mailbox.hpp"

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
  r.channel.rx->direct_to(-1);  // the connection thread no longer writes to the socket
  std::error_code ignored;
  r.socket.close(ignored);
  asio::co_spawn(r.socket.get_executor(), close_channel(r.channel.tx), asio::detached);
}

// One batch's write to the channel, running while the next batch is read; its outcome arrives
// in the mailbox.
std::shared_ptr<Mailbox<Status>> start_write(Relay& r, std::string batch) {
  auto done = Mailbox<Status>::make();
  auto write = [](std::shared_ptr<ChannelWriter> tx, std::string bytes,
                  std::shared_ptr<Mailbox<Status>> to) -> asio::awaitable<void> {
    to->push(co_await tx->write(std::move(bytes)));
  };
  asio::co_spawn(r.socket.get_executor(), write(r.channel.tx, std::move(batch), done),
                 asio::detached);
  return done;
}

// Waits for the write started last, if any; false when it failed.
asio::awaitable<bool> finish_write(std::shared_ptr<Mailbox<Status>>& running) {
  if (!running) co_return true;
  auto got = co_await running->recv();
  running.reset();
  co_return got.status == RecvStatus::Value&&* got.value;
}

// Waits until the socket has bytes, then takes what it holds (at most kRelayBatch) in one read
// and hands it to the channel. While the channel takes one batch the next is read; a third
// waits for the first, so a server that does not read stalls the client. Nothing is held
// between rounds but the batch being written.
asio::awaitable<void> socket_to_channel(std::shared_ptr<Relay> r) {
  std::error_code ec;
  r->socket.non_blocking(true, ec);  // the reads that must not wait; the wait is asynchronous
  std::shared_ptr<Mailbox<Status>> running;
  for (;;) {
    auto [wec] = co_await r->socket.async_wait(asio::socket_base::wait_read,
                                               asio::experimental::as_tuple(asio::use_awaitable));
    std::error_code rec = wec;
    std::string batch;
    if (!rec) {
      size_t ready = r->socket.available(rec);
      batch.assign(std::clamp<size_t>(ready, kRelayChunk, kRelayBatch), '\0');
      size_t n = rec ? 0 : r->socket.read_some(asio::buffer(batch), rec);
      if (rec == asio::error::would_block) continue;
      batch.resize(rec ? 0 : n);
    }
    if (!co_await finish_write(running)) {
      shut(*r);
      co_return;
    }
    if (!batch.empty()) running = start_write(*r, std::move(batch));
    if (rec == asio::error::eof) {
      if (co_await finish_write(running)) co_await r->channel.tx->send_eof();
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

// The connection thread writes the channel's data to the socket itself while the socket takes
// it at once; what it could not write comes through the inbox, and once that is written the
// direct writes resume.
asio::awaitable<void> channel_to_socket(std::shared_ptr<Relay> r) {
  r->channel.rx->direct_to(r->socket.native_handle());
  std::deque<ChannelMsg> batch;
  for (;;) {
    batch.clear();
    if (!co_await r->channel.rx->next(batch) || !co_await deliver(*r, batch)) break;
    r->channel.rx->resume_direct();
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

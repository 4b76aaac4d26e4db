#include "ssh/session/channel_writer.hpp"

#include "ssh/session/connection_loop.hpp"

namespace mk {

namespace {

// Releases the channel on the connection thread when both halves are gone.
struct ChannelLink {
  std::shared_ptr<ConnectionLoop> loop;
  int id;
  ~ChannelLink() {
    ConnectionOp op;
    ConnectionLoop* l = loop.get();
    int channel_id = id;
    op.step = [l, channel_id](ssh_session) {
      l->channels().release(channel_id);
      return true;
    };
    op.abort = [] {};
    loop->submit(std::move(op));
  }
};

// A channel request whose reply libssh waits for; a refusal while the connection stands is
// not an error.
template <class Call>
asio::awaitable<Status> channel_request(ConnectionLoop& loop, int id, Call call) {
  ConnectionLoop* l = &loop;
  auto step = [l, id, call = std::move(call)](ssh_session s) -> std::optional<Status> {
    ssh_channel ch = l->channels().handle(id);
    if (!ch) return err("Channel send error");
    int rc = call(ch);
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK || l->connected()) return Status{};
    return err(ssh_get_error(s));
  };
  co_return co_await loop.post<Status>(std::move(step), Status(err("Channel send error")));
}

// Runs `act(table, id)` on the connection thread; resumes once it has run (at once when the
// connection has ended).
template <class Act>
asio::awaitable<void> on_table(ConnectionLoop& loop, int id, Act act) {
  ConnectionLoop* l = &loop;
  auto step = [l, id, act](ssh_session) -> std::optional<int> {
    act(l->channels(), id);
    return 0;
  };
  co_await l->post<int>(std::move(step), 0);
}

}  // namespace

std::shared_ptr<ChannelInbox> new_channel_inbox(const std::shared_ptr<ConnectionLoop>& loop) {
  return std::make_shared<ChannelInbox>([w = std::weak_ptr<ConnectionLoop>(loop)] {
    if (auto l = w.lock()) l->wake();
  });
}

ChannelHalves make_channel_halves(const std::shared_ptr<ConnectionLoop>& loop, int id,
                                  std::shared_ptr<ChannelInbox> inbox) {
  auto link = std::make_shared<ChannelLink>();  // in place: its destructor frees the channel
  link->loop = loop;
  link->id = id;
  // The reading side keeps the link (not the table's own reference to the inbox, which would
  // make a cycle through the loop).
  struct Reading {
    std::shared_ptr<ChannelInbox> inbox;
    std::shared_ptr<ChannelLink> link;
  };
  ChannelInbox* raw = inbox.get();
  auto reading = std::make_shared<Reading>(Reading{std::move(inbox), link});
  ChannelHalves halves;
  halves.rx = std::shared_ptr<ChannelInbox>(reading, raw);
  halves.tx = std::make_shared<ChannelWriter>(loop, id, std::move(link));
  return halves;
}

ChannelWriter::ChannelWriter(std::shared_ptr<ConnectionLoop> loop, int id,
                             std::shared_ptr<void> link)
    : loop_(std::move(loop)), id_(id), link_(std::move(link)) {}

ChannelWriter::~ChannelWriter() = default;

asio::awaitable<Status> ChannelWriter::write(std::string bytes) {
  if (bytes.empty()) co_return Status{};
  ConnectionLoop* loop = loop_.get();
  int id = id_;
  // The write becomes an entry of the channel's queue at its first step; the table answers it.
  // The captures refer to this frame: the initiation moves what it needs into the operation and
  // touches nothing after handing it over (the answer may resume this coroutine at once).
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
      [&loop, &id, &bytes](auto handler) {
        ConnectionLoop* target = loop;
        auto done = std::make_shared<std::function<void(Status)>>(
            detail::resumer<Status>(std::move(handler)));
        ConnectionOp op;
        op.step = [target, id = id, done, b = std::move(bytes)](ssh_session) mutable {
          target->channels().write(id, std::move(b), [done](Status s) { (*done)(std::move(s)); });
          return true;
        };
        op.abort = [done] { (*done)(err("channel closed")); };
        target->submit(std::move(op));
      },
      asio::use_awaitable);
}

asio::awaitable<Status> ChannelWriter::window_change(uint16_t cols, uint16_t rows) {
  ConnectionLoop* loop = loop_.get();
  int id = id_;
  auto step = [loop, id, cols, rows](ssh_session) -> std::optional<Status> {
    ssh_channel ch = loop->channels().handle(id);
    if (!loop->connected()) return err("Channel send error");
    if (!ch) return Status{};
    int rc = ssh_channel_change_pty_size(ch, cols, rows);
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc != SSH_OK && !loop->connected()) return err("Channel send error");
    return Status{};
  };
  co_return co_await loop->post<Status>(std::move(step), Status(err("Channel send error")));
}

asio::awaitable<Status> ChannelWriter::request_pty(const std::string& term, uint16_t cols,
                                                   uint16_t rows) {
  auto call = [term, cols, rows](ssh_channel ch) {
    return ssh_channel_request_pty_size(ch, term.c_str(), cols, rows);
  };
  co_return co_await channel_request(*loop_, id_, std::move(call));
}

asio::awaitable<Status> ChannelWriter::request_shell() {
  auto call = [](ssh_channel ch) { return ssh_channel_request_shell(ch); };
  co_return co_await channel_request(*loop_, id_, std::move(call));
}

asio::awaitable<Result<bool>> ChannelWriter::request_subsystem(const std::string& name) {
  ConnectionLoop* loop = loop_.get();
  int id = id_;
  auto step = [loop, id, name](ssh_session s) -> std::optional<Result<bool>> {
    ssh_channel ch = loop->channels().handle(id);
    if (!ch) return err("Channel send error");
    // Closed by us while the answer is awaited (its waiter gave up): stop asking.
    if (!ssh_channel_is_open(ch)) return err("channel closed");
    int rc = ssh_channel_request_subsystem(ch, name.c_str());
    if (rc == SSH_AGAIN) return std::nullopt;
    if (rc == SSH_OK) return true;
    if (loop->connected()) return false;
    return err(ssh_get_error(s));
  };
  co_return co_await loop->post<Result<bool>>(std::move(step),
                                              Result<bool>(err("Channel send error")));
}

asio::awaitable<void> ChannelWriter::read_socket(int fd) {
  auto act = [fd](ChannelTable& t, int id) { t.read_socket(id, fd); };
  co_await on_table(*loop_, id_, act);
}

asio::awaitable<void> ChannelWriter::stop_reading() {
  auto act = [](ChannelTable& t, int id) { t.stop_reading(id); };
  co_await on_table(*loop_, id_, act);
}

asio::awaitable<void> ChannelWriter::send_eof() {
  co_await end(/*close=*/false);
}

asio::awaitable<void> ChannelWriter::close() {
  co_await end(/*close=*/true);
}

asio::awaitable<void> ChannelWriter::end(bool close) {
  ConnectionLoop* loop = loop_.get();
  int id = id_;
  // Answered by the table: at once for a close, after the queued writes for an EOF.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [loop, id, close](auto handler) {
        auto done = std::make_shared<std::function<void()>>(detail::resumer<>(std::move(handler)));
        ConnectionOp op;
        op.step = [loop, id, close, done](ssh_session) {
          loop->channels().end(id, close, [done] { (*done)(); });
          return true;
        };
        op.abort = [done] { (*done)(); };
        loop->submit(std::move(op));
      },
      asio::use_awaitable);
}

}  // namespace mk

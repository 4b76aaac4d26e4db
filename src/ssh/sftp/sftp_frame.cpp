#include "ssh/sftp/sftp_frame.hpp"

#include <chrono>
#include <cstdlib>
#include <deque>

#include "lib/mailbox.hpp"
#include "lib/runtime.hpp"
#include "ssh/session/channel_inbox.hpp"
#include "ssh/session/connection.hpp"

namespace mk {

void close_channel_soon(std::shared_ptr<ChannelWriter> tx) {
  asio::co_spawn(
      Runtime::get().executor(),
      [tx = std::move(tx)]() -> asio::awaitable<void> { co_await tx->close(); }, asio::detached);
}

namespace {

constexpr const char* kNotConnected = "Not connected";
constexpr std::chrono::seconds kSubsystemLimit{10};

// The client's packets go out as channel data; letting go sends EOF and close.
class ChannelTransport : public sftp::Transport {
 public:
  explicit ChannelTransport(std::shared_ptr<ChannelWriter> tx) : tx_(std::move(tx)) {}
  asio::awaitable<Status> write(std::string bytes) override {
    co_return co_await tx_->write(std::move(bytes));
  }
  void finish() override { close_channel_soon(tx_); }
  // Closing the channel ends a write that waits for the peer's window.
  std::function<void()> interrupter() override {
    return [tx = tx_] { close_channel_soon(tx); };
  }

 private:
  std::shared_ptr<ChannelWriter> tx_;
};

// Moves the channel's data to the client until the channel or the connection ends; the data of
// one batch goes over as one piece, so the client wakes once per batch, stamped with the time
// it came off the channel (the client's reply limit counts from then).
asio::awaitable<void> pump(std::shared_ptr<ChannelInbox> rx, std::shared_ptr<sftp::Incoming> in) {
  std::deque<ChannelMsg> batch;
  for (;;) {
    batch.clear();
    bool more = co_await rx->next(batch);
    const auto arrived = std::chrono::steady_clock::now();
    std::string data;
    bool ended = !more;
    for (ChannelMsg& m : batch) {
      if (m.kind == ChannelMsg::Kind::Data) {
        if (data.empty()) {
          data = std::move(m.bytes);
        } else {
          data += m.bytes;
        }
      } else if (m.kind == ChannelMsg::Kind::Eof || m.kind == ChannelMsg::Kind::Close ||
                 m.kind == ChannelMsg::Kind::EndOfStream) {
        ended = true;  // the server's standard error and exit messages are not SFTP
        break;
      }
    }
    if (!data.empty()) in->push({std::move(data), arrived});
    if (ended) break;
  }
  in->close();
}

// The "sftp" subsystem request, answered within kSubsystemLimit ("Timeout", and the channel is
// closed); closing the session ends the wait with "Not connected". The request itself runs on
// its own, so that neither a silent server nor a disconnect waits for it here.
asio::awaitable<Result<bool>> start_subsystem(SshSession& session,
                                              const std::shared_ptr<ChannelWriter>& tx) {
  auto answer = Mailbox<Result<bool>>::make();
  asio::co_spawn(
      Runtime::get().executor(),
      [tx, answer]() -> asio::awaitable<void> {
        answer->push(co_await tx->request_subsystem("sftp"));
      },
      asio::detached);
  uint64_t hook = session.close_hooks->add([answer] { answer->close(); });
  auto got = co_await answer->recv_until(std::chrono::steady_clock::now() + kSubsystemLimit);
  if (hook) session.close_hooks->remove(hook);
  switch (got.status) {
    case RecvStatus::Value:
      co_return std::move(*got.value);
    case RecvStatus::Closed:
      co_return err(kNotConnected);
    case RecvStatus::Timeout:
      break;
  }
  close_channel_soon(tx);  // the waiting request gives up once the channel is closed
  co_return err("Timeout");
}

}  // namespace

std::string channel_open_error(const std::string& text) {
  // libssh: "Channel opening failure: channel {n} error ({code}) {description}"
  if (!text.starts_with("Channel opening failure")) return text;
  static const char* const kReasons[] = {"AdministrativelyProhibited", "ConnectFailed",
                                         "UnknownChannelType", "ResourceShortage"};
  std::string name = "Unknown";
  size_t at = text.find("error (");
  if (at != std::string::npos) {
    unsigned long code = std::strtoul(text.c_str() + at + 7, nullptr, 10);
    if (code >= 1 && code <= 4) name = kReasons[code - 1];
  }
  return "Failed to open channel (" + name + ")";
}

Result<SshSessionRef> find_sftp_session(const SshState& state, const std::string& id) {
  std::optional<SshSessionRef> s = state.sessions->get(id);
  if (!s) return err(kNotConnected);
  return std::move(*s);
}

void SftpFrame::release_client() {
  if (!client_) return;
  if (hook_) session_->close_hooks->remove(hook_);
  hook_ = 0;
  client_.reset();
}

asio::awaitable<Result<std::unique_ptr<SftpFrame>>> open_sftp(SshSessionRef session) {
  auto frame = std::make_unique<SftpFrame>(session, co_await session->op_lock->lock());

  Result<ChannelHalves> halves = err("");
  {
    auto h = co_await session->handle->lock();
    halves = co_await (*h)->open_session_channel();
  }
  if (!halves) co_return err(channel_open_error(halves.error()));
  Result<bool> accepted = co_await start_subsystem(*session, halves->tx);
  if (!accepted) co_return failure_of(accepted);
  // A refused subsystem carries no SFTP: the client would only wait for a reply that never comes.
  if (!*accepted) co_return err(kSftpRefused);

  auto in = sftp::Incoming::make();
  asio::co_spawn(Runtime::get().executor(), pump(halves->rx, in), asio::detached);
  frame->client_ =
      std::make_unique<sftp::Client>(std::make_unique<ChannelTransport>(halves->tx), std::move(in));
  frame->hook_ = session->close_hooks->add(frame->client_->aborter(kNotConnected));
  if (Status st = co_await frame->client_->handshake(); !st) co_return failure_of(st);
  co_return frame;
}

}  // namespace mk

/*
 * Passes terminal input and size changes to the shell channel while holding op_lock and then the
 * channel's lock; with no shell channel, both return an empty Status and send nothing.
 */
#include "ssh/session/ssh_session.hpp"

namespace mk {

asio::awaitable<Status> SshSession::write(std::string data) {
  // op_lock first, before any other suspension: keystrokes keep their order.
  auto op = co_await op_lock->lock();
  auto shell = co_await shell_channel->lock();
  if (!*shell) co_return Status{};
  Status st = co_await (*shell)->write(std::move(data));
  co_return st;
}

asio::awaitable<Status> SshSession::resize(uint16_t cols, uint16_t rows) {
  auto op = co_await op_lock->lock();
  auto shell = co_await shell_channel->lock();
  if (!*shell) co_return Status{};
  Status st = co_await (*shell)->window_change(cols, rows);
  co_return st;
}

}  // namespace mk

#pragma once
// The SSH session commands: register_session_config, ssh_session_exists, connect_ssh,
// confirm_connection, disconnect_ssh, write_ssh and resize_ssh.
#include <chrono>
#include <string>

#include <asio.hpp>

#include "lib/app_handle.hpp"
#include "lib/dispatcher.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

void register_ssh_commands(Dispatcher& d, AppHandle& app, const SshState& state);

// The bodies, for callers that hold their arguments already. `owner`: the page that asked.
asio::awaitable<Answer> connect_ssh(AppHandle& app, const SshState& state, SshConfig config,
                                    const PageRef& owner);
asio::awaitable<Answer> confirm_connection(const SshState& state, const std::string& id,
                                           bool add_to_known_hosts);
asio::awaitable<Answer> disconnect_ssh(const SshState& state, const std::string& id);
asio::awaitable<Answer> write_ssh(const SshState& state, const std::string& id, std::string data);
asio::awaitable<Answer> resize_ssh(const SshState& state, const std::string& id, uint16_t rows,
                                   uint16_t cols);

}  // namespace mk

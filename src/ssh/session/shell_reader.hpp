#pragma once
// The shell channel's reader: the session's output in the shared terminal-session shape
// (lib/terminal_output) with the SSH rules: ill-formed bytes become U+FFFD (also a character
// still incomplete at the end), events "ssh_data_" + id, and the first ending message ends it
// with one "ssh_close_" + id carrying the reason. The session sends while its output gate is
// open (it is shut when another session takes the id); at the end it removes its own entry
// from `sessions` while that still carries its generation.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio.hpp>

#include "lib/app_handle.hpp"
#include "lib/output_gate.hpp"
#include "lib/terminal_output.hpp"
#include "ssh/session/channel_inbox.hpp"
#include "ssh/session/ssh_state.hpp"

namespace mk {

// The reason a message ends the reading ("eof", "close", "exit_status:N", "disconnected"), or
// none for output (standard output and error alike) and an exit signal.
std::optional<std::string> end_reason(const ChannelMsg& m);

TerminalOutput shell_output(AppHandle& app, const std::string& id, std::shared_ptr<OutputGate> gate,
                            std::shared_ptr<SessionMap> sessions, uint64_t generation);

// Reads until the first ending message (or the end of the channel: "disconnected"), then
// closes the output with its reason.
asio::awaitable<void> channel_reader_task(TerminalOutput output, std::shared_ptr<ChannelInbox> rx);

}  // namespace mk

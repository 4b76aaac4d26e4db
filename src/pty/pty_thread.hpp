#pragma once
// One operating-system thread per local terminal. It waits on the pseudo terminal (no time limit:
// an idle terminal stays open), hands every read of at most kReadSize bytes to its output at
// once, writes queued input as the terminal takes it, and stops at the end of output (the shell
// and everything on its terminal have gone), at hang_up(), or when its terminal is stale. While
// the page is behind with its output it stops reading (the programs writing to the terminal
// then wait) and still writes input.
#include <cstddef>
#include <memory>

#include "lib/terminal_output.hpp"
#include "pty/pty_device.hpp"

namespace mk {

inline constexpr size_t kReadSize = 1024;

// Starts the thread (never joined); throws std::system_error when no thread can be started.
void start_pty_thread(std::shared_ptr<PtyDevice> device, TerminalOutput output);

}  // namespace mk

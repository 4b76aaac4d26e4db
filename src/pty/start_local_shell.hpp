#pragma once
// The blocking start of a local terminal: the pseudo terminal, the shell in it and the
// terminal's thread, which starts before the terminal is registered (its currency is judged by
// the generation already stored).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "lib/events.hpp"
#include "lib/result.hpp"
#include "pty/pty_config.hpp"
#include "pty/pty_state.hpp"

namespace mk {

// The terminal opened, or the failing step's system text. Throws std::system_error when the
// terminal's thread cannot be started (the started shell is then hung up and reaped).
Result<std::pair<std::string, std::shared_ptr<PtySession>>> start_local_shell(
    EventSink& app, PtyConfig config, uint64_t generation,
    std::shared_ptr<PtyGenerations> generations, std::shared_ptr<PtyResizeTimes> resize_times);

}  // namespace mk

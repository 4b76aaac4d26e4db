#pragma once
// Builds the application configuration on a thread of its own with an 8 MiB stack and waits for
// it. A thread that cannot start is a fatal start-up error; one that fails while building writes
// one line to standard error and ends the process with status 101.
#include "platform/app_config.hpp"

namespace mk {

inline constexpr size_t kConfigThreadStack = 8 * 1024 * 1024;  // 8,388,608 bytes

AppConfig build_context_on_config_thread();

}  // namespace mk

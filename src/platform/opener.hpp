#pragma once
// The opener service: hands http and https URLs to the system's default browser through GIO
// (never through a shell).
#include <functional>
#include <string>

#include "lib/result.hpp"

namespace mk {

class WindowHost;

// Launches the default handler for `uri`; `done` runs on the UI thread with the outcome.
void launch_uri(const std::string& uri, std::function<void(Status)> done);

// Adds "plugin:opener|open_url" {url} -> null.
void add_opener_service(WindowHost& host);

}  // namespace mk

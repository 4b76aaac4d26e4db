#pragma once
// The macOS resource script: it measures every figure on the host and prints one HostResources
// JSON object, which is read back by the record's strict rules.
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "ssh/monitor/host_resources.hpp"

namespace mk {

// "sh -c '<script>'"; the script holds no single quote and writes no file.
const std::string& macos_resources_script();

// The script's output as a record, or "Invalid resources JSON: {reader error} ({output})".
Result<HostResources> read_macos_resources(std::string_view output);

}  // namespace mk

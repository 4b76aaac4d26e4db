#pragma once
// Which operating system a host runs, from its uname output and /etc/os-release, as one
// lower-case word for the host's logo.
#include <optional>
#include <string>
#include <string_view>

namespace mk {

inline constexpr std::string_view kUnameProbe = "sh -c 'uname -s 2>/dev/null || true'";
inline constexpr std::string_view kOsReleaseProbe =
    "sh -c 'cat /etc/os-release 2>/dev/null || true'";

// The uname output's first line, trimmed, ASCII letters lower-cased.
std::string system_name(std::string_view uname_output);

// The distribution word for an os-release text from its last ID= and ID_LIKE= lines, or none.
std::optional<std::string> detect_distribution(std::string_view os_release);

// The answer when the system name settles it ("macos", "windows"); none when os-release must be
// read first.
std::optional<std::string> os_from_system_name(std::string_view name);
// The answer for a system name that needs os-release, given that file's text (empty when it
// could not be read).
std::string os_from_release(std::string_view name, std::string_view os_release);

}  // namespace mk

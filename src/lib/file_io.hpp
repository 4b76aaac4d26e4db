#pragma once
// Whole-file reads and writes at paths given as text, and whole writes to a descriptor, with
// "{description} (os error {code})" failures.
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// Writes every byte to `fd`, through short writes and interruptions; the failure is the system's
// text ("write zero" when the system takes nothing).
Status write_all(int fd, std::string_view bytes);

// The mode of a file a write replaces: kept, or owner-only whatever it was (for files that hold
// secrets in clear). A new file is owner-only either way.
enum class ReplacedMode { Keep, OwnerOnly };

// Replaces the file at `path` with `bytes` as a whole: the bytes go to a temporary file in the
// same folder, which is flushed to disk and renamed over the target, so a failure at any step
// leaves the old file as it was. A new file is owner-only (0600); an existing file keeps its
// mode and, where the system allows, its owner (unless `mode` says OwnerOnly). A symbolic link
// is followed and its target replaced. An existing target that is not a regular file is refused.
Status write_whole_file(const std::string& path, std::string_view bytes,
                        ReplacedMode mode = ReplacedMode::Keep);

// What a read accepts: regular files only, at most `max_bytes` bytes, with the texts for the
// two refusals. `wipe` clears the buffers of a refused or failed read (key material).
struct ReadRules {
  std::size_t max_bytes;
  std::string_view not_regular;
  std::string_view too_large;
  bool wipe = false;
};

inline constexpr std::string_view kNotRegularFile = "Not a regular file";

// Every byte of the file. A FIFO or device is refused without waiting on it.
Result<std::string> read_whole_file(const std::string& path, const ReadRules& rules);

}  // namespace mk

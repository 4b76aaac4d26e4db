#pragma once
// Where the program keeps its files: the per-user application-data directory, its log folder,
// and private folders in the temporary folder for when the data directory cannot be resolved.
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// The application identifier that names the application-data directory.
inline constexpr std::string_view kAppIdentifier = "dev.mirelkovan.app";

// $XDG_DATA_HOME (or $HOME/.local/share) joined with the identifier; absent when neither gives
// an absolute path. Creates nothing.
std::optional<std::filesystem::path> resolve_app_data_dir();

// Creates `dir` (and missing parents) with mode 0700. An existing directory owned by this user
// is tightened to 0700. Fails with "{description} (os error {code})".
Status create_private_dir(const std::filesystem::path& dir);

// A folder `name` in the temporary folder (g_get_tmp_dir), created with mode 0700. Absent when
// the path is a symbolic link, not a directory, not owned by this user, or writable by group or
// others: another local user may have planted it.
std::optional<std::filesystem::path> safe_temp_subdir(std::string_view name);
// The same check for a folder `name` inside `parent`.
std::optional<std::filesystem::path> safe_private_subdir(const std::filesystem::path& parent,
                                                         std::string_view name);

// The log folder: <app data>/logs, or "mirelkovan-logs" in the temporary folder when the
// application-data directory is absent. Empty when that fallback folder is refused.
std::filesystem::path log_dir_for(const std::optional<std::filesystem::path>& app_data_dir);

}  // namespace mk

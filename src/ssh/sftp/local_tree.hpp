#pragma once
// The local side of transfers: the walk of a local folder tree for a directory upload, and
// local files opened for transfers. Failures are the system's texts ("... (os error N)").
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace mk {

struct LocalWalk {
  std::vector<std::string> remote_dirs;                    // in the order met
  std::vector<std::pair<std::string, std::string>> files;  // local path, remote path
};

// Walks `local_dir` depth first (each subfolder right after it is met), appending the remote
// paths of subfolders and the pairs of files (links included, never followed) to `out`. A name
// that is not valid UTF-8 ends the walk with "Invalid filename".
Status walk_local_dir(const std::string& local_dir, const std::string& remote_dir, LocalWalk& out);

// Joins a remote directory and a name: the name alone for "" (and "." where `dot_is_here`).
std::string remote_child(const std::string& dir, const std::string& name, bool dot_is_here);

// A remote name that may be written into a local folder: not empty, ".", "..", and without
// "/" or NUL.
bool safe_entry_name(const std::string& name);

// Opens for reading; its size from the open file.
Result<UniqueFd> open_local_read(const std::string& path);
Result<uint64_t> local_file_size(const std::string& path);
// Creates or truncates for writing (mode 0666 before the umask). With `no_follow`, a symbolic
// link at the path is refused instead of followed.
Result<UniqueFd> create_local_file(const std::string& path, bool no_follow);
// Creates the folder and its missing parents; with `no_follow` an existing link in its place
// is refused.
Status make_local_dirs(const std::string& path, bool no_follow);
// Reads at most `max` bytes into `buf` (resized to what was read; empty at the end).
Status read_some(int fd, std::string& buf, size_t max);

}  // namespace mk

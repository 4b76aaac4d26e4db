#pragma once
// The data key in an owner-only file (mode 0600), for when no desktop keyring is reachable.
// The file holds the key in Base64 and nothing else.
#include <filesystem>
#include <optional>

#include "lib/crypto_aead.hpp"
#include "lib/result.hpp"

namespace mk {

// The key in `path`, or absent when there is no such file. A file that is not a regular file
// owned by this user, or whose content is not a key, fails; a file readable by others is
// tightened to 0600.
Result<std::optional<DataKey>> read_key_file(const std::filesystem::path& path);

// Puts `key` at `path` unless a key file is already there, and answers the key the file then
// holds: ours, or the one another process put there first. The key is written to an owner-only
// temporary file beside it and linked into place, so no reader ever finds the file partly
// written, and two processes starting at once agree on one key.
Result<DataKey> publish_key_file(const std::filesystem::path& path, const DataKey& key);

}  // namespace mk

#pragma once
// PuTTY private-key files (PPK versions 2 and 3, unencrypted), turned into the OpenSSH
// private-key format so libssh can import them.
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// True when `text` starts like a PuTTY key file ("PuTTY-User-Key-File-").
bool looks_like_ppk(std::string_view text);

// Checks the file's MAC and returns the key as an unencrypted "openssh-key-v1" PEM text.
// Refuses encrypted files, unknown versions, damaged files and a MAC that does not match.
Result<std::string> ppk_to_openssh_private_key(std::string_view text);

}  // namespace mk

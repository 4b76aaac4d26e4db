#pragma once
// Reads a private-key file for public-key authentication. Never asks for a passphrase:
// encrypted keys are refused with a clear text.
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "ssh/session/libssh_handles.hpp"

namespace mk {

// Accepted forms, all without passphrase: OpenSSH ("openssh-key-v1"), PKCS#8, PKCS#1 (RSA),
// SEC1 (EC) PEM blocks and PuTTY key files (PPK v2 and v3).
// Errors: a missing or unreadable file gives "{strerror} (os error {errno})"; an encrypted key,
// an unknown format or a damaged key each give their own text.
Result<SshKeyPtr> load_private_key_file(const std::string& path);

// Same as above for key text already in memory (the file's whole content).
Result<SshKeyPtr> load_private_key_text(std::string_view text);

}  // namespace mk

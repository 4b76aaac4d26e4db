#pragma once
// Host-key texts: the SHA-256 fingerprint, the key type's name and the OpenSSH public-key line.
#include <libssh/libssh.h>

#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace mk {

// "SHA256:" followed by the unpadded standard Base64 of SHA-256(key_blob): 50 characters.
std::string fingerprint_sha256(std::string_view key_blob);

// The key type as `ssh-keygen -l` names it ("ED25519", "ECDSA", "RSA", "DSA", "ECDSA-SK",
// "ED25519-SK"), from the blob's algorithm name. Empty for any other or unreadable blob.
std::string key_type_label(std::string_view key_blob);

// The algorithm name read from the blob's first SSH string, one space, and the padded standard
// Base64 of the blob (no comment). Empty when the blob does not start with a valid SSH string.
std::string openssh_public_key_text(std::string_view key_blob);

// The wire encoding (RFC 4253 6.6) of a public key.
Result<std::string> public_key_blob(ssh_key key);

// The key blob the server presented during key exchange on a connected session.
Result<std::string> server_host_key_blob(ssh_session session);

}  // namespace mk

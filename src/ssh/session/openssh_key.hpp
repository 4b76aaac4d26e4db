#pragma once
// Builds unencrypted OpenSSH private-key files ("openssh-key-v1", cipher none), the form libssh
// imports most completely; key files in other forms are converted to it.
#include <string>
#include <string_view>

namespace mk {

// `public_blob`: the key's SSH wire form. `key_fields`: the private record as OpenSSH writes it
// (algorithm name, the algorithm's fields, comment, each as SSH strings). Returns PEM text.
std::string openssh_private_key_pem(std::string_view public_blob, std::string_view key_fields);

// The SSH wire form of an ed25519 public key.
std::string ed25519_public_blob(std::string_view public_key32);
// The private record of an ed25519 key from its 32-byte seed and 32-byte public key.
std::string ed25519_key_fields(std::string_view seed32, std::string_view public_key32,
                               std::string_view comment);

}  // namespace mk

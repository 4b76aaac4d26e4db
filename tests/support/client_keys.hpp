#pragma once
// Client key files for tests, made by the real tools: ssh-keygen (OpenSSH, PKCS#8, PEM),
// openssl (PKCS#8 ed25519) and puttygen (PPK v2 and v3).
#include <filesystem>
#include <string>

namespace mk::test {

enum class KeyType { Ed25519, Ecdsa, Rsa };
// Pem: PKCS#1 for RSA, SEC1 for ECDSA (ed25519 has none).
enum class KeyFormat { OpenSsh, Pkcs8, Pem, PpkV2, PpkV3 };

const char* key_type_name(KeyType type);  // "ed25519", "ecdsa", "rsa"

struct ClientKey {
  std::filesystem::path private_key;    // the file in the asked format
  std::filesystem::path public_key;     // OpenSSH .pub: "alg base64 comment"
  std::string public_key_text() const;  // "alg base64", without the comment
};

// A new key pair in `dir` (a fresh name each call), encrypted when `passphrase` is not empty.
// Comment "mk-test". RSA keys have 2048 bits. Adds a test failure and returns empty paths when a
// tool fails.
ClientKey generate_client_key(const std::filesystem::path& dir, KeyType type, KeyFormat format,
                              const std::string& passphrase = {});

}  // namespace mk::test

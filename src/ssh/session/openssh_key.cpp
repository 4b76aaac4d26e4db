#include "ssh/session/openssh_key.hpp"

#include <openssl/crypto.h>

#include <random>

#include "lib/base64.hpp"
#include "ssh/session/ssh_wire.hpp"

namespace mk {

std::string openssh_private_key_pem(std::string_view public_blob, std::string_view key_fields) {
  // The private section starts with a repeated check number and is padded to 8 bytes.
  std::uint32_t check = std::random_device{}();
  std::string section;
  wire::put_u32(section, check);
  wire::put_u32(section, check);
  section += key_fields;
  for (char pad = 1; section.size() % 8 != 0; ++pad) section += pad;

  std::string blob("openssh-key-v1", 15);  // the magic includes its terminating NUL
  wire::put_string(blob, "none");          // cipher
  wire::put_string(blob, "none");          // key derivation
  wire::put_string(blob, "");              // its options
  wire::put_u32(blob, 1);                  // one key
  wire::put_string(blob, public_blob);
  wire::put_string(blob, section);

  std::string b64 = base64_encode(blob);
  std::string pem = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t k = 0; k < b64.size(); k += 70) {
    pem.append(b64, k, 70);
    pem += '\n';
  }
  pem += "-----END OPENSSH PRIVATE KEY-----\n";
  OPENSSL_cleanse(section.data(), section.size());
  OPENSSL_cleanse(blob.data(), blob.size());
  OPENSSL_cleanse(b64.data(), b64.size());
  return pem;
}

std::string ed25519_public_blob(std::string_view public_key32) {
  std::string blob;
  wire::put_string(blob, "ssh-ed25519");
  wire::put_string(blob, public_key32);
  return blob;
}

std::string ed25519_key_fields(std::string_view seed32, std::string_view public_key32,
                               std::string_view comment) {
  std::string fields;
  wire::put_string(fields, "ssh-ed25519");
  wire::put_string(fields, public_key32);
  std::string secret = std::string(seed32) + std::string(public_key32);  // OpenSSH's 64 bytes
  wire::put_string(fields, secret);
  OPENSSL_cleanse(secret.data(), secret.size());
  wire::put_string(fields, comment);
  return fields;
}

}  // namespace mk

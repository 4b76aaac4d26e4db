#include "ssh/session/fingerprint.hpp"

#include <openssl/sha.h>

#include "lib/base64.hpp"
#include "ssh/session/libssh_handles.hpp"
#include "ssh/session/ssh_wire.hpp"

namespace mk {

std::string fingerprint_sha256(std::string_view key_blob) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key_blob.data()), key_blob.size(), digest);
  return "SHA256:" + base64_encode_unpadded({reinterpret_cast<const char*>(digest), sizeof digest});
}

namespace {

// The blob's first SSH string; empty when there is none.
std::string_view algorithm_name(std::string_view key_blob) {
  wire::Reader r(key_blob);
  return r.string().value_or(std::string_view{});
}

}  // namespace

std::string key_type_label(std::string_view key_blob) {
  struct Name {
    std::string_view algorithm, label;
  };
  static constexpr Name kNames[] = {
      {"ssh-ed25519", "ED25519"},
      {"ecdsa-sha2-nistp256", "ECDSA"},
      {"ecdsa-sha2-nistp384", "ECDSA"},
      {"ecdsa-sha2-nistp521", "ECDSA"},
      {"ssh-rsa", "RSA"},
      {"ssh-dss", "DSA"},
      {"sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK"},
      {"sk-ssh-ed25519@openssh.com", "ED25519-SK"},
  };
  std::string_view algorithm = algorithm_name(key_blob);
  for (const Name& n : kNames) {
    if (n.algorithm == algorithm) return std::string(n.label);
  }
  return {};
}

std::string openssh_public_key_text(std::string_view key_blob) {
  std::string_view name = algorithm_name(key_blob);
  if (name.empty()) return {};
  return std::string(name) + " " + base64_encode(key_blob);
}

Result<std::string> public_key_blob(ssh_key key) {
  char* b64 = nullptr;
  if (key == nullptr || ssh_pki_export_pubkey_base64(key, &b64) != SSH_OK || b64 == nullptr) {
    return err("Cannot export the public key");
  }
  auto blob = wire::base64_decode_lines(b64);
  ssh_string_free_char(b64);
  if (!blob) return err("Cannot export the public key");
  return std::move(*blob);
}

Result<std::string> server_host_key_blob(ssh_session session) {
  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(session, &raw) != SSH_OK || raw == nullptr) {
    return err(ssh_get_error(session));
  }
  SshKeyPtr key(raw);
  return public_key_blob(key.get());
}

}  // namespace mk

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

std::string openssh_public_key_text(std::string_view key_blob) {
  wire::Reader r(key_blob);
  auto name = r.string();
  if (!name || name->empty()) return {};
  return std::string(*name) + " " + base64_encode(key_blob);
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

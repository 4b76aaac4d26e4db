#include "ssh/session/key_file.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>

#include "lib/file_io.hpp"
#include "ssh/session/openssh_key.hpp"
#include "ssh/session/ppk.hpp"
#include "ssh/session/ssh_wire.hpp"

namespace mk {

namespace {

constexpr std::size_t kMaxKeyFileSize = 1 << 20;
const char* const kEncrypted =
    "The key file is encrypted: passphrase-protected keys are not supported";
const char* const kUnknownFormat =
    "Unknown key file format: expected an OpenSSH, PKCS#8, PKCS#1, SEC1 or PuTTY private key";

// Wipes the key text when it goes out of scope.
struct Secret {
  std::string text;
  ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

// The base64 body between "-----BEGIN {label}-----" and its END line, or nullopt.
std::optional<std::string_view> pem_body(std::string_view text, std::string_view label) {
  std::string begin = "-----BEGIN " + std::string(label) + "-----";
  std::string end = "-----END " + std::string(label) + "-----";
  auto b = text.find(begin);
  if (b == std::string_view::npos) return std::nullopt;
  b += begin.size();
  auto e = text.find(end, b);
  if (e == std::string_view::npos) return std::nullopt;
  return text.substr(b, e - b);
}

// The cipher name of an openssh-key-v1 block, or nullopt when the block is not one.
std::optional<std::string> openssh_cipher(std::string_view body) {
  auto blob = wire::base64_decode_lines(body);
  if (!blob) return std::nullopt;
  constexpr std::string_view magic("openssh-key-v1", 15);
  if (!std::string_view(*blob).starts_with(magic)) return std::nullopt;
  wire::Reader r(std::string_view(*blob).substr(magic.size()));
  auto cipher = r.string();
  if (!cipher) return std::nullopt;
  std::string name(*cipher);
  OPENSSL_cleanse(blob->data(), blob->size());
  return name;
}

// libssh asks this for a passphrase; there is never one, so it always refuses.
int refuse_passphrase(const char*, char*, size_t, int, int, void*) {
  return -1;
}

Result<SshKeyPtr> import_pem(std::string_view text) {
  Secret copy{std::string(text)};  // libssh wants a NUL-terminated string
  ssh_key raw = nullptr;
  int rc =
      ssh_pki_import_privkey_base64(copy.text.c_str(), nullptr, refuse_passphrase, nullptr, &raw);
  if (rc != SSH_OK || raw == nullptr) {
    return err("The key file could not be read: the key is damaged or of an unsupported type");
  }
  return SshKeyPtr(raw);
}

// OpenSSL's PEM reader asks this for a passphrase; there is never one.
int refuse_pem_passphrase(char*, int, int, void*) {
  return -1;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// libssh imports a PKCS#8 ed25519 key without its public half (so it could not sign in with
// it); such a key goes through the OpenSSH form instead. Nullopt for any other key.
std::optional<Result<SshKeyPtr>> import_pkcs8_ed25519(std::string_view text) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::nullopt;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_pem_passphrase, nullptr));
  ERR_clear_error();
  if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_ED25519) return std::nullopt;
  unsigned char seed[32], pub[32];
  std::size_t seed_len = sizeof seed, pub_len = sizeof pub;
  if (EVP_PKEY_get_raw_private_key(pkey.get(), seed, &seed_len) != 1 ||
      EVP_PKEY_get_raw_public_key(pkey.get(), pub, &pub_len) != 1 || seed_len != 32 ||
      pub_len != 32) {
    OPENSSL_cleanse(seed, sizeof seed);
    return std::nullopt;
  }
  std::string_view seed_v(reinterpret_cast<const char*>(seed), 32);
  std::string_view pub_v(reinterpret_cast<const char*>(pub), 32);
  Secret fields{ed25519_key_fields(seed_v, pub_v, "")};
  OPENSSL_cleanse(seed, sizeof seed);
  Secret pem{openssh_private_key_pem(ed25519_public_blob(pub_v), fields.text)};
  return import_pem(pem.text);
}

bool has(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace

Result<SshKeyPtr> load_private_key_text(std::string_view text) {
  if (looks_like_ppk(text)) {
    auto converted = ppk_to_openssh_private_key(text);
    if (!converted) return failure_of(converted);
    Secret pem{std::move(*converted)};
    return import_pem(pem.text);
  }
  if (auto body = pem_body(text, "OPENSSH PRIVATE KEY")) {
    auto cipher = openssh_cipher(*body);
    if (!cipher) return err("The key file is malformed: not a valid OpenSSH private key");
    if (*cipher != "none") return err(kEncrypted);
    return import_pem(text);
  }
  if (has(text, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) return err(kEncrypted);
  for (auto label : {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"}) {
    if (auto body = pem_body(text, label)) {
      // Traditional PEM encryption puts these headers inside the block.
      if (has(*body, "Proc-Type:") && has(*body, "ENCRYPTED")) return err(kEncrypted);
      if (std::string_view(label) == "PRIVATE KEY") {
        if (auto converted = import_pkcs8_ed25519(text)) return std::move(*converted);
      }
      return import_pem(text);
    }
  }
  if (has(text, "-----BEGIN DSA PRIVATE KEY-----")) {
    return err("Unsupported key type: DSA keys are not supported");
  }
  return err(kUnknownFormat);
}

Result<SshKeyPtr> load_private_key_file(const std::string& path) {
  auto data = read_whole_file(path, {.max_bytes = kMaxKeyFileSize,
                                     .not_regular = "The key file is not a regular file",
                                     .too_large = "The key file is too large to be a private key",
                                     .wipe = true});
  if (!data) return failure_of(data);
  Secret text{std::move(*data)};
  return load_private_key_text(text.text);
}

}  // namespace mk

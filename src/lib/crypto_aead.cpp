/*
 * Seals and opens messages with AES-256-GCM through OpenSSL's EVP interface. DataKey holds the 32
 * key bytes and wipes them when destroyed. Aead keys one encryption context and one decryption
 * context in its constructor, so each seal or open only loads a fresh nonce into a context that is
 * already keyed. Both contexts are reused across calls under one mutex, so concurrent callers take
 * turns. A sealed message is 12 nonce bytes, then a ciphertext as long as the plain text, then a
 * 16-byte tag; open splits it at those fixed offsets.
 */
#include "lib/crypto_aead.hpp"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mk {

namespace {
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// Fetched once: an implicit fetch on every call costs more than the encryption itself.
const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  // If the explicit fetch gave null, the built-in getter supplies the cipher instead, so callers
  // always get a pointer to pass on.
  return cipher ? cipher : EVP_aes_256_gcm();
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
}  // namespace

DataKey::~DataKey() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

Result<DataKey> DataKey::generate() {
  DataKey k;
  if (RAND_bytes(k.bytes_.data(), static_cast<int>(k.bytes_.size())) != 1) {
    return err("random generator failed");
  }
  return k;
}

std::optional<DataKey> DataKey::from_bytes(std::string_view raw) {
  // Any other length, including empty, gives no key, never a truncated or padded one.
  if (raw.size() != kSize) return std::nullopt;
  DataKey k;
  std::copy(raw.begin(), raw.end(), reinterpret_cast<char*>(k.bytes_.data()));
  return k;
}

// A context whose set-up fails is freed and left null; seal and open then fail through their `enc_
// &&` / `dec_ &&` guards instead of using it.
Aead::Aead(const DataKey& key) : enc_(EVP_CIPHER_CTX_new()), dec_(EVP_CIPHER_CTX_new()) {
  if (enc_ && EVP_EncryptInit_ex(enc_, aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    EVP_CIPHER_CTX_free(enc_);
    enc_ = nullptr;
  }
  if (dec_ && EVP_DecryptInit_ex(dec_, aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    EVP_CIPHER_CTX_free(dec_);
    dec_ = nullptr;
  }
}

Aead::~Aead() {
  EVP_CIPHER_CTX_free(enc_);
  EVP_CIPHER_CTX_free(dec_);
}

Result<std::string> Aead::seal(std::string_view plain, std::string_view aad) const {
  // The whole output is sized up front: 5 plain bytes give 12 + 5 + 16 = 33 bytes. The nonce is
  // drawn straight into the first 12 of them.
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(o, kNonceSize) != 1) return err("random generator failed");
  std::lock_guard lock(mu_);
  int len = 0;
  // Passing only the nonce keeps the key schedule set in the constructor. The AAD is fed first
  // with a null output buffer, before the plain text, and the tag lands right after the
  // ciphertext.
  bool ok =
      enc_ && EVP_EncryptInit_ex(enc_, nullptr, nullptr, nullptr, o) == 1 &&
      EVP_EncryptUpdate(enc_, nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(enc_, o + kNonceSize, &len, bytes(plain), static_cast<int>(plain.size())) ==
          1 &&
      EVP_EncryptFinal_ex(enc_, o + kNonceSize + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(enc_, EVP_CTRL_GCM_GET_TAG, kTagSize, o + kNonceSize + plain.size()) == 1;
  if (!ok) return err("encryption failed");
  return out;
}

std::optional<std::string> Aead::open(std::string_view sealed, std::string_view aad) const {
  // Anything shorter than 28 bytes cannot hold a nonce and a tag, so it fails before the
  // subtraction below; exactly 28 bytes opens to an empty plain text.
  if (sealed.size() < static_cast<size_t>(kNonceSize + kTagSize)) return std::nullopt;
  size_t n = sealed.size() - kNonceSize - kTagSize;
  std::string plain(n, '\0');
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  const unsigned char* s = bytes(sealed);
  std::array<unsigned char, kTagSize> tag;
  // The tag is copied out of the last 16 bytes because it must be set on the context before the
  // final step checks it.
  std::copy(s + kNonceSize + n, s + sealed.size(), tag.begin());
  std::lock_guard lock(mu_);
  int len = 0;
  bool ok = dec_ && EVP_DecryptInit_ex(dec_, nullptr, nullptr, nullptr, s) == 1 &&
            EVP_DecryptUpdate(dec_, nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(dec_, p, &len, s + kNonceSize, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(dec_, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(dec_, p + len, &len) == 1;
  if (!ok) {
    // After a tag mismatch the decrypted bytes are already in `plain`, so they are wiped before
    // the string is dropped.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace mk

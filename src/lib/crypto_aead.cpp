#include "lib/crypto_aead.hpp"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace mk {

namespace {
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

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
  if (raw.size() != kSize) return std::nullopt;
  DataKey k;
  std::copy(raw.begin(), raw.end(), reinterpret_cast<char*>(k.bytes_.data()));
  return k;
}

Result<std::string> aead_seal(const DataKey& key, std::string_view plain, std::string_view aad) {
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(o, kNonceSize) != 1) return err("random generator failed");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), o) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), o + kNonceSize, &len, bytes(plain),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), o + kNonceSize + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          o + kNonceSize + plain.size()) == 1;
  if (!ok) return err("encryption failed");
  return out;
}

std::optional<std::string> aead_open(const DataKey& key, std::string_view sealed,
                                     std::string_view aad) {
  if (sealed.size() < static_cast<size_t>(kNonceSize + kTagSize)) return std::nullopt;
  size_t n = sealed.size() - kNonceSize - kTagSize;
  std::string plain(n, '\0');
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  const unsigned char* s = bytes(sealed);
  std::array<unsigned char, kTagSize> tag;
  std::copy(s + kNonceSize + n, s + sealed.size(), tag.begin());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), s) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), p, &len, s + kNonceSize, static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), p + len, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace mk

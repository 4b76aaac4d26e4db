#pragma once
// Authenticated encryption for stored secrets: AES-256-GCM (OpenSSL libcrypto) with a fresh
// random 12-byte nonce per message; the sealed form is nonce | ciphertext | 16-byte tag.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

struct evp_cipher_ctx_st;

namespace mk {

// A 256-bit data key, wiped from memory when it goes away.
class DataKey {
 public:
  static constexpr size_t kSize = 32;
  DataKey() = default;
  DataKey(const DataKey& o) : bytes_(o.bytes_) {}
  DataKey& operator=(const DataKey& o) = default;
  ~DataKey();

  // A fresh random key.
  static Result<DataKey> generate();
  // Exactly kSize raw bytes.
  static std::optional<DataKey> from_bytes(std::string_view raw);

  const unsigned char* data() const { return bytes_.data(); }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::array<unsigned char, kSize> bytes_{};
};

// One key ready for use: the key schedule is set up once, each message only sets its nonce.
// Safe to share between threads (calls take turns).
class Aead {
 public:
  explicit Aead(const DataKey& key);
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;
  ~Aead();

  // `aad` is authenticated but not encrypted (binds a sealed value to its purpose).
  Result<std::string> seal(std::string_view plain, std::string_view aad) const;
  // Absent when the key is wrong or the data was altered.
  std::optional<std::string> open(std::string_view sealed, std::string_view aad) const;

 private:
  mutable std::mutex mu_;
  evp_cipher_ctx_st* enc_;
  evp_cipher_ctx_st* dec_;
};

}  // namespace mk

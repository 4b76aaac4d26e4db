#pragma once
// Secrets kept at rest (host passwords, the AI API key): sealed with AES-256-GCM under a random
// 32-byte data key and stored as "mkenc1:" followed by the Base64 of nonce | ciphertext | tag.
//
// The data key lives in the desktop keyring when one is reachable (one item per database file),
// otherwise in the owner-only file `mirelkovan.key` beside the database. Values sealed under a
// key from the other place (a session that had no keyring, say) still open: every key found is
// tried. A stored value without the prefix is a plain legacy value and reads as it is.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/crypto_aead.hpp"
#include "lib/result.hpp"

namespace mk {

class SecretStore {
 public:
  static constexpr std::string_view kPrefix = "mkenc1:";

  // Seals with `primary`; opens with `primary` or any of `others`.
  explicit SecretStore(DataKey primary, std::vector<DataKey> others = {});

  // `purpose` names what the value is (e.g. "hosts.password"); a sealed value opens only for
  // the same purpose.
  Result<std::string> seal(std::string_view plain, std::string_view purpose) const;
  // The plain value: a legacy value as it is, a sealed one opened. Absent when no key opens it.
  std::optional<std::string> open(std::string_view stored, std::string_view purpose) const;
  static bool is_sealed(std::string_view stored) { return stored.starts_with(kPrefix); }

 private:
  // The primary key first.
  std::vector<std::unique_ptr<Aead>> keys_;
};

enum class KeyringUse { IfReachable, Never };

// The key file's name in the application-data directory.
inline constexpr std::string_view kKeyFileName = "mirelkovan.key";

// Finds or creates the data key for the database `db_path` (in `dir`): the keyring item when
// the keyring is reachable (and `use` allows it), else the key file, which is created on first
// use. Fails only when the key file exists but cannot be read, or cannot be created.
Result<SecretStore> open_secret_store(const std::filesystem::path& dir,
                                      const std::filesystem::path& db_path, KeyringUse use);

}  // namespace mk

#include "lib/secret_store.hpp"

#include <chrono>

#include "lib/base64.hpp"
#include "lib/crypto_key_file.hpp"
#include "lib/crypto_keyring.hpp"

namespace mk {

SecretStore::SecretStore(DataKey primary, std::vector<DataKey> others) {
  keys_.push_back(std::make_unique<Aead>(primary));
  for (const DataKey& k : others) keys_.push_back(std::make_unique<Aead>(k));
}

Result<std::string> SecretStore::seal(std::string_view plain, std::string_view purpose) const {
  Result<std::string> sealed = keys_.front()->seal(plain, purpose);
  if (!sealed) return sealed;
  return std::string(kPrefix) + base64_encode(sealed.value());
}

std::optional<std::string> SecretStore::open(std::string_view stored,
                                             std::string_view purpose) const {
  if (!is_sealed(stored)) return std::string(stored);
  Result<std::string> raw = base64_decode(stored.substr(kPrefix.size()));
  if (!raw) return std::nullopt;
  for (const auto& key : keys_) {
    if (auto plain = key->open(raw.value(), purpose)) return plain;
  }
  return std::nullopt;
}

namespace {

// Keyring calls may wait for the user to unlock the keyring; bound that wait.
constexpr std::chrono::seconds kKeyringLimit{20};

// The keyring item's key; `missing` when there is no item. An item that holds no key, or a
// lookup that fails, gives neither: the key file serves instead and the item is left alone.
struct KeyringItem {
  std::optional<DataKey> key;
  bool missing = false;
};

KeyringItem read_keyring_item(const std::string& database) {
  auto found = keyring_lookup(database, kKeyringLimit);
  if (!found) return {};
  if (!found.value()) return {std::nullopt, true};
  Result<std::string> raw = base64_decode(*found.value());
  return {raw ? DataKey::from_bytes(raw.value()) : std::nullopt, false};
}

std::optional<DataKey> keyring_key(const std::string& database) {
  KeyringItem item = read_keyring_item(database);
  if (!item.missing) return item.key;
  Result<DataKey> fresh = DataKey::generate();
  if (!fresh) return std::nullopt;
  if (!keyring_store(database, base64_encode(fresh.value().view()), kKeyringLimit)) {
    return std::nullopt;
  }
  // Another instance may have stored its own key meanwhile, replacing ours: use what the
  // keyring holds now, so both instances seal with the one key that stays.
  return read_keyring_item(database).key;
}

}  // namespace

Result<SecretStore> open_secret_store(const std::filesystem::path& dir,
                                      const std::filesystem::path& db_path, KeyringUse use) {
  std::filesystem::path key_path = dir / kKeyFileName;
  Result<std::optional<DataKey>> file_key = read_key_file(key_path);
  if (!file_key) return failure_of(file_key);

  if (use == KeyringUse::IfReachable && keyring_reachable()) {
    if (std::optional<DataKey> k = keyring_key(db_path.string())) {
      std::vector<DataKey> others;
      if (file_key.value()) others.push_back(*file_key.value());
      return SecretStore(*k, std::move(others));
    }
  }
  if (file_key.value()) return SecretStore(*file_key.value());
  Result<DataKey> fresh = DataKey::generate();
  if (!fresh) return failure_of(fresh);
  Result<DataKey> published = publish_key_file(key_path, fresh.value());
  if (!published) return failure_of(published);
  return SecretStore(published.value());
}

}  // namespace mk

#pragma once
// Secret columns (hosts.password, ai_config.api_key): sealed on write, opened on read.
#include <optional>
#include <string>
#include <string_view>

#include "db/statement.hpp"
#include "lib/secret_store.hpp"

namespace mk {

// What a read does with a sealed value that no available data key opens (the key was lost, or
// this session cannot reach the keyring that holds it): answer it as absent, so the page still
// lists the record and the user can enter the secret again, or fail, where an absent value would
// be written on (the backup).
enum class SealedUnreadable { AsAbsent, Fail };

inline constexpr std::string_view kHostPasswordPurpose = "hosts.password";
inline constexpr std::string_view kAiApiKeyPurpose = "ai_config.api_key";

// Seals a value for storage; throws DbError if sealing fails.
std::string seal_secret(const SecretStore& secrets, std::string_view plain,
                        std::string_view purpose);

// The column value a save writes: `plain` sealed, except that a save without a new value
// (absent or empty) keeps a `stored` value that this run cannot open. Such a value was read as
// absent, so writing the absence back would erase it for good; only a new value replaces it.
std::optional<std::string> secret_to_store(const SecretStore& secrets,
                                           const std::optional<std::string>& plain,
                                           const std::optional<std::string>& stored,
                                           std::string_view purpose);

// Opens column `i` of the current row (already read as `stored`) of the record `record_id`.
// A value that cannot be opened is logged once (an ERROR naming the record and the column, never
// the value). With Fail it throws DbError
// "Conversion error from type Text at index: {i}, {unreadable_secret_text}".
std::optional<std::string> open_secret(const SecretStore& secrets,
                                       const std::optional<std::string>& stored,
                                       std::string_view purpose, std::string_view record_id, int i,
                                       SealedUnreadable mode);

inline constexpr std::string_view kUnreadableSecret =
    "stored secret cannot be decrypted with the available data key";

}  // namespace mk

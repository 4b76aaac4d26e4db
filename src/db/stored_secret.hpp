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
std::optional<std::string> seal_optional_secret(const SecretStore& secrets,
                                                const std::optional<std::string>& plain,
                                                std::string_view purpose);

// Opens column `i` of the current row (already read as `stored`). With Fail, an unreadable
// value throws DbError "Conversion error from type Text at index: {i}, {unreadable_secret_text}".
std::optional<std::string> open_secret(const SecretStore& secrets,
                                       const std::optional<std::string>& stored,
                                       std::string_view purpose, int i, SealedUnreadable mode);

inline constexpr std::string_view kUnreadableSecret =
    "stored secret cannot be decrypted with the available data key";

}  // namespace mk

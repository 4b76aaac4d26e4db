#include "db/stored_secret.hpp"

#include "db/db_error.hpp"

namespace mk {

std::string seal_secret(const SecretStore& secrets, std::string_view plain,
                        std::string_view purpose) {
  Result<std::string> sealed = secrets.seal(plain, purpose);
  if (!sealed) throw DbError(sealed.error());
  return std::move(sealed.value());
}

std::optional<std::string> seal_optional_secret(const SecretStore& secrets,
                                                const std::optional<std::string>& plain,
                                                std::string_view purpose) {
  if (!plain) return std::nullopt;
  return seal_secret(secrets, *plain, purpose);
}

std::optional<std::string> open_secret(const SecretStore& secrets,
                                       const std::optional<std::string>& stored,
                                       std::string_view purpose, int i, SealedUnreadable mode) {
  if (!stored) return std::nullopt;
  std::optional<std::string> plain = secrets.open(*stored, purpose);
  if (!plain && mode == SealedUnreadable::Fail) {
    throw DbError("Conversion error from type Text at index: " + std::to_string(i) + ", " +
                  std::string(kUnreadableSecret));
  }
  return plain;
}

}  // namespace mk

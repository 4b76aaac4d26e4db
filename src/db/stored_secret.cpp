/*
 * Moves secret columns between sealed storage text and plain values through SecretStore, passing
 * the column's purpose to both seal and open. A read that cannot open a value reports it once per
 * distinct stored text. A save keeps such a value in place unless a new one is given.
 */
#include "db/stored_secret.hpp"

#include <mutex>
#include <unordered_set>

#include "db/db_error.hpp"
#include "db/db_log.hpp"

namespace mk {

namespace {

// Logs a value that cannot be opened the first time this process meets it; a list that is
// read again and again does not fill the log.
void log_unreadable(std::string_view purpose, std::string_view record_id,
                    const std::string& stored) {
  static std::mutex mu;
  static std::unordered_set<std::string> reported;
  {
    std::lock_guard lock(mu);
    // The set is keyed by the stored text itself, so the same unreadable value met again under any
    // record is not logged twice. The lock covers only the set, not the logging.
    if (!reported.insert(stored).second) return;
  }
  log::event(
      log::Level::Error, kDbLogTarget,
      {log::msg("stored secret cannot be opened with the available data keys; it is kept "
                "until a new value is saved"),
       log::display("column", std::string(purpose)), log::display("id", std::string(record_id))});
}

}  // namespace

std::string seal_secret(const SecretStore& secrets, std::string_view plain,
                        std::string_view purpose) {
  Result<std::string> sealed = secrets.seal(plain, purpose);
  if (!sealed) throw DbError(sealed.error());
  return std::move(sealed.value());
}

std::optional<std::string> secret_to_store(const SecretStore& secrets,
                                           const std::optional<std::string>& plain,
                                           const std::optional<std::string>& stored,
                                           std::string_view purpose) {
  const bool new_value = plain && !plain->empty();
  // With plain empty and stored unreadable, stored is kept. With plain empty and stored readable,
  // the code falls through and seals the empty string. With plain absent and stored readable, the
  // answer is absent.
  if (!new_value && stored && !secrets.open(*stored, purpose)) return stored;
  if (!plain) return std::nullopt;
  return seal_secret(secrets, *plain, purpose);
}

std::optional<std::string> open_secret(const SecretStore& secrets,
                                       const std::optional<std::string>& stored,
                                       std::string_view purpose, std::string_view record_id, int i,
                                       SealedUnreadable mode) {
  if (!stored) return std::nullopt;
  std::optional<std::string> plain = secrets.open(*stored, purpose);
  if (plain) return plain;
  log_unreadable(purpose, record_id, *stored);
  if (mode == SealedUnreadable::Fail) {
    throw DbError("Conversion error from type Text at index: " + std::to_string(i) + ", " +
                  std::string(kUnreadableSecret));
  }
  return std::nullopt;
}

}  // namespace mk

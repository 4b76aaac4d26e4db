#pragma once
// The database managed state: the one connection behind one mutex, held for the whole of each
// database command, and the database file's path (fixed at start, read without the lock).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "db/db_error.hpp"
#include "db/sqlite_db.hpp"
#include "lib/result.hpp"
#include "lib/secret_store.hpp"

namespace mk {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

class DbState {
 public:
  DbState(SqliteDb conn, std::filesystem::path db_path, SecretStore secrets);
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  const std::filesystem::path& db_path() const { return db_path_; }
  // Seals and opens the stored secrets; immutable, usable without the lock.
  const SecretStore& secrets() const { return secrets_; }

  // Runs `body(conn)` holding the lock for its whole run. A poisoned lock answers
  // kPoisonedLock before the body runs; a DbError becomes the error text. Any other exception
  // poisons the lock for good and goes on to the caller. A body that leaves a transaction open
  // that cannot be rolled back poisons the lock too.
  template <class F>
  auto run(F&& body) -> Result<std::invoke_result_t<F&, SqliteDb&>> {
    using T = std::invoke_result_t<F&, SqliteDb&>;
    std::lock_guard lock(mu_);
    if (poisoned_) return err(std::string(kPoisonedLock));
    try {
      if constexpr (std::is_void_v<T>) {
        body(conn_);
        settle();
        return {};
      } else {
        T value = body(conn_);
        settle();
        return value;
      }
    } catch (const DbError& e) {
      settle();
      return err(e.text());
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const;

 private:
  void settle();

  mutable std::mutex mu_;
  bool poisoned_ = false;
  SqliteDb conn_;
  const std::filesystem::path db_path_;
  const SecretStore secrets_;
};

// The file name of the database in the application-data directory.
inline constexpr std::string_view kDbFileName = "mirelkovan.db";

// Opens (creating as needed) `dir`/mirelkovan.db with the schema and the data key. Failures are
// the fatal start-up texts ("failed to create app data dir: …", "failed to open db: …",
// "failed to create hosts table: …", ...).
Result<std::unique_ptr<DbState>> open_db(const std::filesystem::path& dir, KeyringUse keyring);

// The setup step: the state for the application-data directory, or the end of the process
// ("failed to get app data dir" when it could not be resolved).
std::unique_ptr<DbState> init_db(const std::optional<std::filesystem::path>& app_data_dir);

}  // namespace mk

/*
 * Opens the database in an owner-only file and holds it for the commands. open_db works in a fixed
 * order: it prepares the private directory and the file mode, opens the connection, applies the
 * schema, then opens the secret store. init_db turns any failure into the end of start-up. After
 * each command body, settle puts the connection back in autocommit and poisons the state when it
 * cannot.
 */
#include "db/db_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "db/schema.hpp"
#include "lib/app_paths.hpp"
#include "lib/os_error.hpp"
#include "lib/panic.hpp"
#include "lib/unique_fd.hpp"

namespace mk {

DbState::DbState(SqliteDb conn, std::filesystem::path db_path, SecretStore secrets)
    : conn_(std::move(conn)), db_path_(std::move(db_path)), secrets_(std::move(secrets)) {}

bool DbState::poisoned() const {
  std::lock_guard lock(mu_);
  return poisoned_;
}

void DbState::settle() {
  // Autocommit on means no transaction is open, so there is nothing to undo.
  if (sqlite3_get_autocommit(conn_.get())) return;
  (void)conn_.try_exec("ROLLBACK");
  // Writes made inside a transaction that never ends would be lost without a word.
  if (!sqlite3_get_autocommit(conn_.get())) poisoned_ = true;
}

namespace {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
constexpr int kOpenFlags = 0x8046;
static_assert(kOpenFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
constexpr int kBusyTimeoutMs = 5000;

// The database file is owner-only: created so before SQLite opens it (its journal files take
// the same mode), and tightened if an older file is readable by others.
Status make_owner_only(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and the 0600 mode applies only when this
  // call creates the file.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return err(os_error_text(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  // Only a file owned by the effective user is tightened. For example, mode 0644 leaves 044 after
  // the 077 mask, so the file is changed to 0600.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0)
    return err(os_error_text(errno));
  return {};
}

}  // namespace

Result<std::unique_ptr<DbState>> open_db(const std::filesystem::path& dir, KeyringUse keyring) {
  if (Status s = create_private_dir(dir); !s) {
    return err("failed to create app data dir: " + s.error());
  }
  std::filesystem::path db_path = dir / kDbFileName;
  if (Status s = make_owner_only(db_path); !s) return err("failed to open db: " + s.error());
  Result<SqliteDb> conn = SqliteDb::open(db_path, kOpenFlags, kBusyTimeoutMs);
  if (!conn) return err("failed to open db: " + conn.error());
  // The schema's failure text already names the table, so it is passed on without the "failed to
  // open db" prefix.
  if (Status s = apply_schema(conn.value()); !s) return failure_of(s);
  Result<SecretStore> secrets = open_secret_store(dir, db_path, keyring);
  if (!secrets) return err("failed to open db: " + secrets.error());
  return std::make_unique<DbState>(std::move(conn.value()), db_path, std::move(secrets.value()));
}

std::unique_ptr<DbState> init_db(const std::optional<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir) fatal_startup("failed to get app data dir");
  Result<std::unique_ptr<DbState>> db = open_db(*app_data_dir, KeyringUse::IfReachable);
  if (!db) fatal_startup(db.error());
  return std::move(db.value());
}

}  // namespace mk

/*
 * Exports hosts, groups, AI settings and tunnels into one backup file and imports such a file
 * back. Export reads hosts and AI settings with SealedUnreadable::Fail, so a secret that cannot be
 * opened stops it; the tunnels are read and the file is written inside db.run. Import reads,
 * checks and parses the whole file before opening the transaction, so no row is written until the
 * text has parsed.
 */
#include "db/backup_commands.hpp"

#include "db/ai_config_commands.hpp"
#include "db/group_commands.hpp"
#include "db/host_commands.hpp"
#include "db/host_rows.hpp"
#include "db/record_json.hpp"
#include "db/transaction.hpp"
#include "db/tunnel_rows.hpp"
#include "lib/file_io.hpp"
#include "lib/json_utf8.hpp"

namespace mk {

Status export_data(DbState& db, const std::string& path) {
  BackupData data;
  // A secret that cannot be opened fails the export rather than writing a backup without it.
  Result<std::vector<Host>> hosts = get_hosts(db, SealedUnreadable::Fail);
  if (!hosts) return failure_of(hosts);
  data.hosts = std::move(hosts.value());
  Result<std::vector<std::string>> groups = get_groups(db);
  if (!groups) return failure_of(groups);
  data.groups = std::move(groups.value());
  Result<AiConfig> ai = get_ai_config(db, SealedUnreadable::Fail);
  if (ai) {
    data.ai_config = std::move(ai.value());
  } else if (ai.error().ends_with(kUnreadableSecret)) {
    return failure_of(ai);
  }
  return db.run([&](SqliteDb& conn) {
    Statement st(conn, select_tunnels_sql());
    while (st.step()) data.tunnels.push_back(tunnel_from_row(st));
    if (Status s = write_whole_file(path, backup_text(data), ReplacedMode::OwnerOnly); !s)
      throw DbError(s.error());
  });
}

Status import_data(DbState& db, const std::string& path) {
  Result<std::string> text = read_whole_file(path, {.max_bytes = kBackupFileLimit,
                                                    .not_regular = kNotRegularFile,
                                                    .too_large = "The file is larger than 64 MiB"});
  if (!text) return failure_of(text);
  if (utf8_error(text.value())) return err("stream did not contain valid UTF-8");
  Result<BackupData> data = read_backup_text(text.value());
  if (!data) return failure_of(data);
  const BackupData& b = data.value();
  return db.run([&](SqliteDb& conn) {
    Transaction tx(conn, "BEGIN TRANSACTION");
    for (const Host& h : b.hosts) insert_host(conn, h, db.secrets());
    // Rows merge into the existing store. A group name that is already present is ignored, and the
    // import goes on.
    for (const std::string& g : b.groups) {
      Statement(conn, "INSERT OR IGNORE INTO groups (name) VALUES (?1)").bind_text(1, g).run();
    }
    for (const Tunnel& t : b.tunnels) insert_tunnel(conn, t);
    if (b.ai_config) {
      AiConfig c = *b.ai_config;
      // The model is normalised as save_ai_config does, but the base URL is written as the file
      // gives it.
      c.model = normalize_model(c.model);
      write_ai_config_row(conn, db.secrets(), c);
    }
    tx.commit();
  });
}

}  // namespace mk

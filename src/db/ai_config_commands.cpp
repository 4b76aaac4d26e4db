/*
 * Reads and writes the single 'default' AI settings row and summarises the database; every query
 * runs inside db.run on the connection it hands in. The API key goes through secret_to_store on
 * write and through open_secret on read. The value already stored is read first so it can be
 * passed to secret_to_store with the new key.
 */
#include "db/ai_config_commands.hpp"

#include "db/statement.hpp"
#include "lib/json_utf8.hpp"
#include "lib/white_space.hpp"

namespace mk {

std::string normalize_model(const std::string& model) {
  std::string_view m = trim_white_space(model);
  return std::string(m.empty() ? kDefaultModel : m);
}

void write_ai_config_row(SqliteDb& conn, const SecretStore& secrets, const AiConfig& c) {
  std::optional<std::string> stored;
  {
    Statement old(conn, "SELECT api_key FROM ai_config WHERE id = 'default'");
    // The read statement sits in its own scope, so it is finished before the INSERT OR REPLACE
    // runs on the same connection.
    if (old.step()) stored = old.text_if_readable(0);
  }
  Statement(conn,
            "INSERT OR REPLACE INTO ai_config (id, base_url, api_key, model) VALUES ('default', "
            "?1, ?2, ?3)")
      .bind_text(1, c.base_url)
      .bind_optional(2, secret_to_store(secrets, c.api_key, stored, kAiApiKeyPurpose))
      .bind_text(3, c.model)
      .run();
}

Result<AiConfig> get_ai_config(DbState& db, SealedUnreadable mode) {
  return db.run([&](SqliteDb& conn) {
    Statement st(conn, "SELECT base_url, api_key, model FROM ai_config WHERE id = 'default'");
    st.first_row();
    AiConfig c;
    c.base_url = st.text_if_readable(0).value_or("");
    // An empty result from open_secret falls back to "". The mode decides how a sealed key that
    // cannot be opened is treated.
    c.api_key =
        open_secret(db.secrets(), st.text_if_readable(1), kAiApiKeyPurpose, "default", 1, mode)
            .value_or("");
    c.model = st.text_if_readable(2).value_or(std::string(kDefaultModel));
    return c;
  });
}

Status save_ai_config(DbState& db, const std::string& base_url, const std::string& api_key,
                      const std::string& model) {
  // Only the URL and the model are trimmed here. The import calls write_ai_config_row directly, so
  // its URL stays as in the file.
  AiConfig c{std::string(trim_white_space(base_url)), api_key, normalize_model(model)};
  return db.run([&](SqliteDb& conn) { write_ai_config_row(conn, db.secrets(), c); });
}

Result<DbInfo> get_db_info(DbState& db) {
  DbInfo info;
  // Bytes that are not UTF-8 become U+FFFD.
  info.db_path = utf8_lossy(db.db_path().native());
  return db.run([&](SqliteDb& conn) {
    Statement hosts(conn, "SELECT COUNT(1) FROM hosts");
    hosts.first_row();
    // COUNT results are narrowed to the 32-bit fields of DbInfo.
    info.hosts_count = static_cast<uint32_t>(hosts.integer(0));
    Statement tunnels(conn, "SELECT COUNT(1) FROM tunnels");
    tunnels.first_row();
    info.tunnels_count = static_cast<uint32_t>(tunnels.integer(0));
    return info;
  });
}

}  // namespace mk

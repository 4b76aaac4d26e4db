#pragma once
// The AI-settings commands and the database summary; none of them logs.
#include <string>

#include "db/db_state.hpp"
#include "db/records.hpp"
#include "db/stored_secret.hpp"

namespace mk {

inline constexpr std::string_view kDefaultModel = "gpt-4o-mini";

// The 'default' row ("Query returned no rows" when it is missing); unreadable values fall back
// to '', '' and "gpt-4o-mini". The API key is answered in clear.
Result<AiConfig> get_ai_config(DbState& db, SealedUnreadable mode = SealedUnreadable::AsAbsent);
// Trims the model (empty: "gpt-4o-mini") and the base URL, keeps the key as given.
Status save_ai_config(DbState& db, const std::string& base_url, const std::string& api_key,
                      const std::string& model);
// The database path and the numbers of hosts and tunnel rules.
Result<DbInfo> get_db_info(DbState& db);

// Writes the 'default' row (the import's form: the base URL as given).
void write_ai_config_row(SqliteDb& conn, const SecretStore& secrets, const AiConfig& c);
// The model as stored: trimmed, and "gpt-4o-mini" when nothing remains.
std::string normalize_model(const std::string& model);

}  // namespace mk

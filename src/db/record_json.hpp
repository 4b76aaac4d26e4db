#pragma once
// The JSON forms of the host store's records: readers for command arguments (parsed values) and
// for the backup text (with positions), writers in declared member order.
#include <string>
#include <string_view>

#include "db/records.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {

// Command-argument readers (usable with Args::record). Failures are the bare reader texts.
Result<Host> read_host(const Json& v);
Result<Tunnel> read_tunnel(const Json& v);
Result<AiConfig> read_ai_config(const Json& v);
Result<BackupData> read_backup(const Json& v);

// The backup file's text; failures are "{text} at line {l} column {c}".
Result<BackupData> read_backup_text(std::string_view text);

// Writers in declared member order (command answers and the backup file).
OrderedJson to_json(const Host& h);
OrderedJson to_json(const Tunnel& t);
OrderedJson to_json(const AiConfig& c);
OrderedJson to_json(const DbInfo& i);
OrderedJson to_json(const BackupData& b);

// The backup file's text: two-space indent, no line break at the end.
std::string backup_text(const BackupData& b);

}  // namespace mk

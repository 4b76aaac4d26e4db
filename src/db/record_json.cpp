/*
 * Pairs each record type with a constant field table and passes it to json_record's generic
 * readers and writers. Readers take a parsed value or the backup text and build the record field
 * by field from the table. Writers go through OrderedJson, so keys come out in table order. Host
 * and Tunnel reuse the tables that also drive their rows.
 */
#include "db/record_json.hpp"

#include "db/record_tables.hpp"
#include "lib/json_record.hpp"

namespace mk {

namespace {

// One table per record: it drives the strict readers and the writers (Host and Tunnel in
// record_tables, which also drive their rows).
// clang-format off
constexpr auto kAiConfig = record<AiConfig>("struct AiConfig", 3,
    field("base_url", true, &AiConfig::base_url, as_text),
    field("api_key",  true, &AiConfig::api_key,  as_text),
    field("model",    true, &AiConfig::model,    as_text));

// Hosts, groups and tunnels must all be present in a backup; ai_config is the only member that may
// be left out.
constexpr auto kBackup = record<BackupData>("struct BackupData", 3,
    field("hosts",     true,  &BackupData::hosts,     list_of(record_of(kHost))),
    field("groups",    true,  &BackupData::groups,    list_of(as_text)),
    field("tunnels",   true,  &BackupData::tunnels,   list_of(record_of(kTunnel))),
    field("ai_config", false, &BackupData::ai_config, optional_of(record_of(kAiConfig))));

// Written only (the answer of get_db_info).
constexpr auto kDbInfo = record<DbInfo>("struct DbInfo", 3,
    field("db_path",       true, &DbInfo::db_path,       as_text),
    field("hosts_count",   true, &DbInfo::hosts_count,   as_u32),
    field("tunnels_count", true, &DbInfo::tunnels_count, as_u32));
// clang-format on

template <class Table>
auto reader(const Table& table) {
  // The lambda captures the table by reference, which holds because the tables are namespace-scope
  // constants that outlive every call.
  return [&table](auto& src) { return read_record(src, table); };
}

}  // namespace

Result<Host> read_host(const Json& v) {
  return read_from_value(v, reader(kHost));
}
Result<Tunnel> read_tunnel(const Json& v) {
  return read_from_value(v, reader(kTunnel));
}
Result<AiConfig> read_ai_config(const Json& v) {
  return read_from_value(v, reader(kAiConfig));
}
Result<BackupData> read_backup(const Json& v) {
  return read_from_value(v, reader(kBackup));
}
Result<BackupData> read_backup_text(std::string_view text) {
  return read_from_text(text, reader(kBackup));
}

OrderedJson to_json(const Host& h) {
  return write_record<OrderedJson>(h, kHost);
}
OrderedJson to_json(const Tunnel& t) {
  return write_record<OrderedJson>(t, kTunnel);
}
OrderedJson to_json(const AiConfig& c) {
  return write_record<OrderedJson>(c, kAiConfig);
}
OrderedJson to_json(const DbInfo& i) {
  return write_record<OrderedJson>(i, kDbInfo);
}
OrderedJson to_json(const BackupData& b) {
  return write_record<OrderedJson>(b, kBackup);
}

std::string backup_text(const BackupData& b) {
  // Writes with a two-space indent and leaves non-ASCII characters unescaped. Invalid UTF-8 is
  // replaced rather than raising an exception.
  return to_json(b).dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace mk

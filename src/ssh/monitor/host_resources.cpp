/*
 * Turns HostResources into JSON and back through one field table. kHostResources pairs each member
 * with its JSON key and number kind. to_json, host_resources_text and read_host_resources all
 * drive that table, so keys, order and number handling are kept in one place. A member added to
 * the struct needs its own field line here.
 */
#include "ssh/monitor/host_resources.hpp"

#include "lib/json_record.hpp"

namespace mk {

namespace {

// clang-format off
constexpr auto kHostResources = record<HostResources>("struct HostResources", 15,
    field("load1",             true, &HostResources::load1,             as_f32),
    field("load5",             true, &HostResources::load5,             as_f32),
    field("load15",            true, &HostResources::load15,            as_f32),
    field("memory_used_mb",    true, &HostResources::memory_used_mb,    as_u64),
    field("memory_total_mb",   true, &HostResources::memory_total_mb,   as_u64),
    field("disk_used_percent", true, &HostResources::disk_used_percent, as_u8),
    field("disk_used_bytes",   true, &HostResources::disk_used_bytes,   as_u64),
    field("disk_total_bytes",  true, &HostResources::disk_total_bytes,  as_u64),
    field("disk_used_gb",      true, &HostResources::disk_used_gb,      as_u64),
    field("disk_total_gb",     true, &HostResources::disk_total_gb,     as_u64),
    field("uptime_seconds",    true, &HostResources::uptime_seconds,    as_u64),
    field("cpu_cores",         true, &HostResources::cpu_cores,         as_u32),
    field("cpu_usage_percent", true, &HostResources::cpu_usage_percent, as_f32),
    field("network_rx_bytes",  true, &HostResources::network_rx_bytes,  as_u64),
    field("network_tx_bytes",  true, &HostResources::network_tx_bytes,  as_u64));
// clang-format on

}  // namespace

// write_record walks the field table in order, so the output keys follow the table's order.
OrderedJson to_json(const HostResources& r) {
  return write_record<OrderedJson>(r, kHostResources);
}

std::string host_resources_text(const HostResources& r) {
  return to_text(to_json(r));
}

// read_from_text hands the lambda a text source over `text`, and read_record fills the record from
// it by the same table.
Result<HostResources> read_host_resources(std::string_view text) {
  return read_from_text(text, [](JsonTextSource& src) { return read_record(src, kHostResources); });
}

}  // namespace mk

#pragma once
// HostResources: one snapshot of a machine's load, memory, disk, uptime, processors and network
// counters, answered by get_host_resources and get_local_resources, and read back from the JSON
// that the macOS resource script prints.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {

struct HostResources {
  float load1 = 0;
  float load5 = 0;
  float load15 = 0;
  uint64_t memory_used_mb = 0;   // MiB, rounded down
  uint64_t memory_total_mb = 0;  // MiB, rounded down
  uint8_t disk_used_percent = 0;
  uint64_t disk_used_bytes = 0;
  uint64_t disk_total_bytes = 0;
  uint64_t disk_used_gb = 0;   // GiB, rounded down
  uint64_t disk_total_gb = 0;  // GiB, rounded down
  uint64_t uptime_seconds = 0;
  uint32_t cpu_cores = 0;
  float cpu_usage_percent = 0;
  uint64_t network_rx_bytes = 0;  // running counters, not rates
  uint64_t network_tx_bytes = 0;

  bool operator==(const HostResources&) const = default;
};

// The 15 members in declared order, floats as the shortest decimal that reads back to the same
// 32-bit value (0 as 0.0), a float that is not finite as null.
OrderedJson to_json(const HostResources& r);
// The same as compact JSON text.
std::string host_resources_text(const HostResources& r);

// Reads one JSON text: an object with all 15 members (unknown keys skipped) or an array of the
// 15 values in order, then only white space. Failures: "{message} at line {l} column {c}".
Result<HostResources> read_host_resources(std::string_view text);

}  // namespace mk

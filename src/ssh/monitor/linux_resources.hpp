#pragma once
// The Linux resource script and the parser of its output: raw /proc files and df output in
// seven sections separated by "__SEP__" lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "ssh/monitor/host_resources.hpp"

namespace mk {

// Sections: 0 /proc/loadavg, 1 /proc/meminfo, 2 two /proc/stat samples 0.2 s apart separated by
// "__STAT2__", 3 /proc/uptime, 4 df -kP /, 5 /proc/net/dev, 6 nproc.
inline constexpr std::string_view kLinuxResourcesScript =
    "sh -c 'cat /proc/loadavg 2>/dev/null; echo __SEP__; cat /proc/meminfo 2>/dev/null; echo "
    "__SEP__; cat /proc/stat 2>/dev/null; echo __STAT2__; sleep 0.2; cat /proc/stat 2>/dev/null; "
    "echo __SEP__; cat /proc/uptime 2>/dev/null; echo __SEP__; df -kP / 2>/dev/null; echo "
    "__SEP__; cat /proc/net/dev 2>/dev/null; echo __SEP__; nproc 2>/dev/null || echo 1'";

// Every figure falls back (to 0, or 1 for cpu_cores) when its section does not read; the only
// failure is "expected 7 sections, got {n}".
Result<HostResources> parse_linux_resources(std::string_view output);

// Processor times: (total of the first 8 counters, idle + iowait).
struct CpuTimes {
  uint64_t total = 0;
  uint64_t idle = 0;
  bool operator==(const CpuTimes&) const = default;
};
// The first line of a /proc/stat table: its first word dropped, the first 8 number tokens summed;
// fewer than 8 give zeros.
CpuTimes parse_cpu_times(std::string_view table);
CpuTimes cpu_times_of_line(std::string_view line);

// MemTotal and MemAvailable (MemFree while no MemAvailable was met) of a /proc/meminfo table, in
// kB; absent or unreadable figures are 0.
struct MemInfo {
  uint64_t total_kb = 0;
  uint64_t available_kb = 0;
};
MemInfo parse_meminfo(std::string_view table);

// Byte counters of the interfaces in a /proc/net/dev table (its two header lines skipped); lines
// with fewer than 9 counters are left out.
struct InterfaceCounters {
  std::string name;
  uint64_t rx = 0;
  uint64_t tx = 0;
};
std::vector<InterfaceCounters> parse_net_dev(std::string_view table);

}  // namespace mk

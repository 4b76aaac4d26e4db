#include "ssh/monitor/macos_resources.hpp"

namespace mk {

namespace {

// Run by sh; every awk program, pattern and field separator is one double-quoted argument with
// its field references escaped from the shell. Error output of each step is discarded. Numbers
// that awk prints go through "%.0f" (integers) or "+0" (loads), so a missing field gives 0.
//  - uptime: now minus the seconds of kern.boottime ("{ sec = N, usec = M } ...": field 4);
//  - CPU: user plus sys of the last "CPU usage" line of the second top sample;
//  - network: only the "<Link#n>" rows of netstat -ib (one per interface; the address rows
//    repeat the counters), fields counted from the end because the Address column may be
//    empty; the sums stay in awk, so nothing is written to the host's disk.
constexpr std::string_view kScript = R"(
set -- $(sysctl -n vm.loadavg 2>/dev/null | tr -d "{}" | awk "NR == 1 {print \$1+0, \$2+0, \$3+0}" 2>/dev/null)
load1=${1:-0}; load5=${2:-0}; load15=${3:-0}
ncpu=$(sysctl -n hw.ncpu 2>/dev/null) || ncpu=1
[ -n "$ncpu" ] || ncpu=1
mem_total=$(sysctl -n hw.memsize 2>/dev/null) || mem_total=0
page_size=$(sysctl -n hw.pagesize 2>/dev/null) || page_size=4096
used_pages=$(vm_stat 2>/dev/null | awk "
/Pages active/ {a = \$3}
/Pages inactive/ {i = \$3}
/Pages wired down/ {w = \$4}
/Pages occupied by compressor/ {c = \$5}
END {gsub(/\./, \"\", a); gsub(/\./, \"\", i); gsub(/\./, \"\", w); gsub(/\./, \"\", c); printf \"%.0f\", a + i + w + c}" 2>/dev/null)
mem_used_mb=$(( ${used_pages:-0} * ${page_size:-4096} / 1024 / 1024 ))
mem_total_mb=$(( ${mem_total:-0} / 1024 / 1024 ))
cpu=$(top -l 2 -n 0 2>/dev/null | awk -F "[ %]+" "/CPU usage/ {u = \$3 + \$5} END {printf \"%.2f\", u + 0}" 2>/dev/null)
boot=$(sysctl -n kern.boottime 2>/dev/null | awk -F "[ ,}]" "NR == 1 {printf \"%.0f\", \$4 + 0}" 2>/dev/null)
now=$(date +%s 2>/dev/null)
uptime=0
if [ "${boot:-0}" -gt 0 ] 2>/dev/null && [ "${now:-0}" -gt "$boot" ] 2>/dev/null; then uptime=$(( now - boot )); fi
set -- $(df -kP / 2>/dev/null | tail -n 1 | awk "{gsub(/%/, \"\", \$5); printf \"%.0f %.0f %.0f\", \$2 + 0, \$3 + 0, \$5 + 0}" 2>/dev/null)
disk_total=$(( ${1:-0} * 1024 )); disk_used=$(( ${2:-0} * 1024 )); disk_pct=${3:-0}
disk_total_gb=$(( disk_total / 1024 / 1024 / 1024 )); disk_used_gb=$(( disk_used / 1024 / 1024 / 1024 ))
set -- $(netstat -ib 2>/dev/null | awk "NR > 1 && \$1 != \"lo0\" && \$3 ~ /^<Link#/ {rx += \$(NF-4); tx += \$(NF-1)} END {printf \"%.0f %.0f\", rx, tx}" 2>/dev/null)
rx=${1:-0}; tx=${2:-0}
printf "{\"load1\":%s,\"load5\":%s,\"load15\":%s,\"memory_used_mb\":%s,\"memory_total_mb\":%s,\"disk_used_percent\":%s,\"disk_used_bytes\":%s,\"disk_total_bytes\":%s,\"disk_used_gb\":%s,\"disk_total_gb\":%s,\"uptime_seconds\":%s,\"cpu_cores\":%s,\"cpu_usage_percent\":%s,\"network_rx_bytes\":%s,\"network_tx_bytes\":%s}\n" "$load1" "$load5" "$load15" "$mem_used_mb" "$mem_total_mb" "$disk_pct" "$disk_used" "$disk_total" "$disk_used_gb" "$disk_total_gb" "$uptime" "$ncpu" "${cpu:-0.00}" "$rx" "$tx"
)";

}  // namespace

const std::string& macos_resources_script() {
  static const std::string command = "sh -c '" + std::string(kScript) + "'";
  return command;
}

Result<HostResources> read_macos_resources(std::string_view output) {
  Result<HostResources> r = read_host_resources(output);
  if (r) return r;
  return err("Invalid resources JSON: " + r.error() + " (" + std::string(output) + ")");
}

}  // namespace mk

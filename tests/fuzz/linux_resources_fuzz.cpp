// Coverage-guided fuzzing of the Linux resource parser and the HostResources reader (libFuzzer):
// no input may crash or reach undefined behaviour, the disk and core rules always hold, and a
// parsed record survives its own JSON form. Built and run by tests/fuzz/run.sh, not by CI.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ssh/monitor/host_resources.hpp"
#include "ssh/monitor/linux_resources.hpp"

namespace {

// Equal, counting NaN as equal to NaN.
bool same(float a, float b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool same_record(const mk::HostResources& a, const mk::HostResources& b) {
  mk::HostResources x = a;
  mk::HostResources y = b;
  bool floats = same(x.load1, y.load1) && same(x.load5, y.load5) && same(x.load15, y.load15) &&
                same(x.cpu_usage_percent, y.cpu_usage_percent);
  x.load1 = x.load5 = x.load15 = x.cpu_usage_percent = 0;
  y.load1 = y.load5 = y.load15 = y.cpu_usage_percent = 0;
  return floats && x == y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = mk::parse_linux_resources(text);
  if (parsed) {
    const mk::HostResources& r = *parsed;
    if (r.cpu_cores == 0 || r.disk_used_percent > 100) std::abort();
    if (r.disk_total_gb != r.disk_total_bytes / 1073741824) std::abort();
    if (r.memory_used_mb > r.memory_total_mb) std::abort();
    // Infinities and NaN are written as null and do not read back; all else round-trips.
    bool finite = std::isfinite(r.load1) && std::isfinite(r.load5) && std::isfinite(r.load15) &&
                  std::isfinite(r.cpu_usage_percent);
    auto back = mk::read_host_resources(mk::host_resources_text(r));
    if (finite && (!back || !same_record(*back, r))) std::abort();
  }
  (void)mk::read_host_resources(text);
  return 0;
}

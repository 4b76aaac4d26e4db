#pragma once
// HostResources of this machine, from /proc and statvfs: two processor samples 200 ms apart,
// memory, load, uptime, the disks and every network interface (loopback included).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/monitor/host_resources.hpp"
#include "ssh/monitor/linux_resources.hpp"

namespace mk {

struct DiskSpace {
  std::string mount_point;
  uint64_t total = 0;      // bytes
  uint64_t available = 0;  // bytes
};

// What the system reports, before it becomes a record.
struct LocalFacts {
  std::vector<float> cpu_usage;  // per logical processor, percent busy over the sample
  uint64_t memory_total = 0;     // bytes
  uint64_t memory_available = 0;
  double load[3] = {0, 0, 0};
  uint64_t uptime_seconds = 0;
  std::vector<DiskSpace> disks;
  std::vector<InterfaceCounters> interfaces;
};

// The record: the first disk mounted at "/" alone, else the sums over all disks; usage the mean
// over the processors (1 core and 0 % when none is listed); every sum saturating.
HostResources local_resources_from(const LocalFacts& facts);

// The "cpuN" lines of a /proc/stat text, in order.
std::vector<CpuTimes> per_cpu_times(std::string_view proc_stat);
// Each processor's busy share in percent between two samples (0 where no time passed).
std::vector<float> cpu_usage_between(const std::vector<CpuTimes>& before,
                                     const std::vector<CpuTimes>& after);

// Mount points in a /proc/self/mounts text that are disks (a /dev/ device, or "/"), with their
// octal escapes decoded.
std::vector<std::string> disk_mount_points(std::string_view mounts);

// Samples this machine; blocks the calling thread for about 200 ms. Never fails: what cannot be
// read counts as nothing.
HostResources get_local_resources();

}  // namespace mk

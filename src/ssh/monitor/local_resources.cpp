/*
 * Samples this machine directly. get_local_resources reads /proc/stat twice 200 ms apart, plus
 * /proc/meminfo, /proc/uptime, /proc/net/dev and /proc/self/mounts, and calls getloadavg and
 * statvfs. It gathers the raw figures into a LocalFacts. local_resources_from then does all the
 * arithmetic, so it can be fed facts that did not come from the system. A failed read becomes
 * empty text, which the shared parsers take as missing figures.
 */
#include "ssh/monitor/local_resources.hpp"

#include <stdlib.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "lib/file_io.hpp"
#include "lib/json_utf8.hpp"
#include "lib/saturate.hpp"
#include "lib/white_space.hpp"
#include "ssh/monitor/text_scan.hpp"

namespace mk {

namespace {

// Bytes per MiB and per GiB; dividing by them rounds down.
constexpr uint64_t kMiB = 1'048'576;
constexpr uint64_t kGiB = 1'073'741'824;

std::string read_proc(const char* path) {
  // /proc files report size 0 and are read to their end; 4 MiB is far above any of them.
  Result<std::string> text = read_whole_file(
      path, {.max_bytes = 4u << 20, .not_regular = kNotRegularFile, .too_large = "file too large"});
  // A failed read gives empty text, never an error.
  return text ? std::move(text).value() : std::string();
}

// "\040" and the like back to the byte they stand for.
std::string decode_mount_escapes(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The escape needs a backslash followed by three octal digits. "my\040disk" becomes "my disk",
    // since octal 040 is 32, a space.
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view oct = field.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string_view::npos) {
        out.push_back(
            static_cast<char>(((oct[0] - '0') << 6) | ((oct[1] - '0') << 3) | (oct[2] - '0')));
        // Skips the three digits; the loop's increment then moves past the last one.
        i += 3;
        continue;
      }
    }
    // A backslash without three octal digits after it is kept as it is.
    out.push_back(field[i]);
  }
  return out;
}

std::vector<DiskSpace> read_disks() {
  std::vector<DiskSpace> disks;
  for (const std::string& mount : disk_mount_points(read_proc("/proc/self/mounts"))) {
    struct statvfs st;
    // A mount point that statvfs cannot read is left out.
    if (::statvfs(mount.c_str(), &st) != 0) continue;
    // f_blocks and f_bavail count in units of f_frsize; f_bsize is used when f_frsize is 0.
    // f_bavail is the space open to unprivileged users, so reserved blocks end up counted as used.
    uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    disks.push_back({mount, saturating_mul(st.f_blocks, unit), saturating_mul(st.f_bavail, unit)});
  }
  return disks;
}

}  // namespace

std::vector<CpuTimes> per_cpu_times(std::string_view proc_stat) {
  std::vector<CpuTimes> cpus;
  for (std::string_view line : text_lines(proc_stat)) {
    // Only "cpu" followed by a digit matches, so the aggregate "cpu" line is skipped.
    if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') {
      cpus.push_back(cpu_times_of_line(line));
    }
  }
  return cpus;
}

std::vector<float> cpu_usage_between(const std::vector<CpuTimes>& before,
                                     const std::vector<CpuTimes>& after) {
  std::vector<float> usage;
  for (size_t i = 0; i < after.size(); ++i) {
    // A processor missing from `before` is measured from zero, so its busy share is the one since
    // boot.
    CpuTimes a = i < before.size() ? before[i] : CpuTimes{};
    const CpuTimes& b = after[i];
    if (b.total <= a.total) {
      usage.push_back(0);
      continue;
    }
    uint64_t total = b.total - a.total;
    uint64_t idle = b.idle > a.idle ? b.idle - a.idle : 0;
    uint64_t busy = idle >= total ? 0 : total - idle;
    // Example: total 100 and idle 40 give busy 60, so 60.0.
    usage.push_back(
        static_cast<float>(static_cast<double>(busy) / static_cast<double>(total) * 100.0));
  }
  return usage;
}

std::vector<std::string> disk_mount_points(std::string_view mounts) {
  std::vector<std::string> out;
  for (std::string_view line : text_lines(mounts)) {
    auto fields = split_white_space(line);
    if (fields.size() < 2) continue;
    std::string point = decode_mount_escapes(fields[1]);
    // "/dev/sda1 /boot ext4 ..." keeps "/boot"; "overlay / overlay ..." is kept only because its
    // mount point is "/".
    if (fields[0].starts_with("/dev/") || point == "/") out.push_back(std::move(point));
  }
  return out;
}

HostResources local_resources_from(const LocalFacts& f) {
  HostResources r;
  r.load1 = narrow_f32(f.load[0]);
  r.load5 = narrow_f32(f.load[1]);
  r.load15 = narrow_f32(f.load[2]);
  uint64_t used_memory =
      f.memory_available > f.memory_total ? 0 : f.memory_total - f.memory_available;
  r.memory_total_mb = f.memory_total / kMiB;
  r.memory_used_mb = used_memory / kMiB;

  uint64_t total = 0;
  uint64_t available = 0;
  const DiskSpace* root = nullptr;
  for (const DiskSpace& d : f.disks) {
    // Mount points are compared after lossy UTF-8 conversion; the first "/" wins.
    if (utf8_lossy(d.mount_point) == "/") {
      root = &d;
      break;
    }
  }
  if (root) {
    total = root->total;
    available = root->available;
  } else {
    for (const DiskSpace& d : f.disks) {
      total = saturating_add(total, d.total);
      available = saturating_add(available, d.available);
    }
  }
  // used is total minus available.
  uint64_t used = available > total ? 0 : total - available;
  r.disk_total_bytes = total;
  r.disk_used_bytes = used;
  r.disk_total_gb = total / kGiB;
  r.disk_used_gb = used / kGiB;
  if (total > 0) {
    // Rounded to the nearest percent: 45.4 GiB used of 100 GiB gives 45. A total of 0 leaves the
    // percent at 0.
    double percent = std::round(static_cast<double>(used) / static_cast<double>(total) * 100.0);
    r.disk_used_percent = static_cast<uint8_t>(std::clamp(percent, 0.0, 100.0));
  }

  r.uptime_seconds = f.uptime_seconds;
  // No "cpuN" lines give 1 core and 0 % usage.
  if (f.cpu_usage.empty()) {
    r.cpu_cores = 1;
  } else {
    float sum = 0;
    for (float u : f.cpu_usage) sum += u;
    r.cpu_cores = static_cast<uint32_t>(f.cpu_usage.size());
    // Example: processors at 30 and 50 give 2 cores and 40 %.
    r.cpu_usage_percent = sum / static_cast<float>(f.cpu_usage.size());
  }
  // Every interface is summed here, unlike parse_network in the remote parser.
  for (const InterfaceCounters& c : f.interfaces) {
    r.network_rx_bytes = saturating_add(r.network_rx_bytes, c.rx);
    r.network_tx_bytes = saturating_add(r.network_tx_bytes, c.tx);
  }
  return r;
}

HostResources get_local_resources() {
  std::vector<CpuTimes> before = per_cpu_times(read_proc("/proc/stat"));
  // The two /proc/stat samples bracket this sleep; the other figures are read after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  LocalFacts f;
  f.cpu_usage = cpu_usage_between(before, per_cpu_times(read_proc("/proc/stat")));
  MemInfo mem = parse_meminfo(read_proc("/proc/meminfo"));
  // /proc/meminfo is in kB; multiplied by 1024 to give bytes.
  f.memory_total = saturating_mul(mem.total_kb, 1024);
  f.memory_available = saturating_mul(mem.available_kb, 1024);
  // getloadavg returns how many averages it filled; anything short of 3 zeroes all three.
  if (::getloadavg(f.load, 3) != 3) f.load[0] = f.load[1] = f.load[2] = 0;
  std::string uptime_text = read_proc("/proc/uptime");
  auto uptime = split_white_space(first_line(uptime_text));
  if (!uptime.empty()) f.uptime_seconds = saturating_u64(read_f64_token(uptime[0]).value_or(0));
  f.disks = read_disks();
  f.interfaces = parse_net_dev(read_proc("/proc/net/dev"));
  return local_resources_from(f);
}

}  // namespace mk

/*
 * Turns the output of the Linux resource script into a HostResources. The text is cut at "__SEP__"
 * into sections, and each section goes to one parser that sets only its own members. A figure that
 * does not read keeps its default (0, or 1 for cores) instead of failing the whole read. The
 * /proc/stat, /proc/meminfo and /proc/net/dev readers are public because the local sampler uses
 * them too.
 */
#include "ssh/monitor/linux_resources.hpp"

#include <cmath>

#include "lib/saturate.hpp"
#include "lib/white_space.hpp"
#include "ssh/monitor/text_scan.hpp"

namespace mk {

namespace {

// Bytes per GiB (2^30); dividing by it rounds down to whole GiB.
constexpr uint64_t kGiB = 1'073'741'824;

// `text` split at every `sep`, empty pieces kept, each piece trimmed.
std::vector<std::string_view> split_trimmed(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> pieces;
  for (;;) {
    // With no further `sep`, find gives npos and substr takes the rest, so the last piece is
    // pushed before the return. A trailing `sep` leaves a final empty piece.
    size_t at = text.find(sep);
    pieces.push_back(trim_white_space(text.substr(0, at)));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + sep.size());
  }
}

// The token at `index` (from 0), when there is one.
std::string_view token_at(const std::vector<std::string_view>& tokens, size_t index) {
  // An empty view stands for a missing token, so the caller's value_or fallback applies.
  return index < tokens.size() ? tokens[index] : std::string_view();
}

void parse_load(std::string_view section, HostResources& r) {
  auto tokens = split_white_space(first_line(section));
  // A loadavg line such as "0.52 0.58 0.59 1/234 5678" gives 0.52, 0.58 and 0.59; the later tokens
  // are unused.
  r.load1 = read_f32_token(token_at(tokens, 0)).value_or(0);
  r.load5 = read_f32_token(token_at(tokens, 1)).value_or(0);
  r.load15 = read_f32_token(token_at(tokens, 2)).value_or(0);
}

void parse_cpu_usage(std::string_view section, HostResources& r) {
  // samples[0] always exists, because split_trimmed pushes at least one piece even for empty text.
  auto samples = split_trimmed(section, "__STAT2__");
  CpuTimes a = parse_cpu_times(samples[0]);
  CpuTimes b = parse_cpu_times(samples.size() > 1 ? samples[1] : std::string_view());
  // No time passed, or a missing or short second sample (all zeros), leaves cpu_usage_percent at
  // 0.
  if (b.total <= a.total) return;
  // Example: total 200 and idle 150 give 1 - 0.75 = 0.25, so 2500 hundredths, stored as 25.00.
  double total = static_cast<double>(b.total - a.total);
  // An idle counter that went backwards counts as no idle time, not as a wrapped difference.
  double idle = b.idle > a.idle ? static_cast<double>(b.idle - a.idle) : 0.0;
  // The busy share in percent with two decimals, halves away from zero.
  double hundredths = std::round((1.0 - idle / total) * 100.0 * 100.0);
  r.cpu_usage_percent = narrow_f32(hundredths / 100.0);
}

void parse_uptime(std::string_view section, HostResources& r) {
  auto tokens = split_white_space(first_line(section));
  // /proc/uptime starts with seconds since boot, with a fraction, such as "12345.67".
  r.uptime_seconds = saturating_u64(read_f64_token(token_at(tokens, 0)).value_or(0));
}

// One df line: total and used 1024-byte blocks and the use percentage.
struct DiskLine {
  uint64_t total = 0;
  uint64_t used = 0;
  uint8_t percent = 0;
};

// df -kP columns are Filesystem, 1024-blocks, Used, Available, Capacity and Mounted on. "/dev/sda1
// 102400 46080 56320 45% /" gives 102400, 46080 and 45. A line is usable only if all three figures
// read.
std::optional<DiskLine> usable_disk_line(const std::vector<std::string_view>& tokens) {
  auto total = read_u64_token(token_at(tokens, 1));
  auto used = read_u64_token(token_at(tokens, 2));
  std::string_view pct = token_at(tokens, 4);
  while (pct.starts_with('%')) pct.remove_prefix(1);
  while (pct.ends_with('%')) pct.remove_suffix(1);
  auto percent = read_u8_token(pct);
  if (!total || !used || !percent) return std::nullopt;
  return DiskLine{*total, *used, *percent};
}

void parse_disk(std::string_view section, HostResources& r) {
  std::vector<std::vector<std::string_view>> rows;
  for (std::string_view line : text_lines(section)) {
    line = trim_white_space(line);
    // Skips the df header line.
    if (line.empty() || line.starts_with("Filesystem")) continue;
    rows.push_back(split_white_space(line));
  }
  std::optional<DiskLine> taken;
  // The root file system's line first; any usable line when that gives no size.
  for (const auto& tokens : rows) {
    // Only a six-token line whose mount point is exactly "/" counts as the root line.
    if (tokens.size() >= 6 && tokens[5] == "/") {
      if ((taken = usable_disk_line(tokens))) break;
    }
  }
  // Also falls back when the root line is usable but reports a total of 0.
  if (!taken || taken->total == 0) {
    for (const auto& tokens : rows) {
      if (auto line = usable_disk_line(tokens)) {
        taken = line;
        break;
      }
    }
  }
  if (!taken) return;
  // Blocks to bytes: 102400 blocks become 104857600 bytes, which is 0 GiB after rounding down.
  r.disk_total_bytes = saturating_mul(taken->total, 1024);
  r.disk_used_bytes = saturating_mul(taken->used, 1024);
  r.disk_total_gb = r.disk_total_bytes / kGiB;
  r.disk_used_gb = r.disk_used_bytes / kGiB;
  // read_u8_token can accept values up to 255, so anything above 100 is pinned at 100.
  r.disk_used_percent = taken->percent > 100 ? 100 : taken->percent;
}

void parse_network(std::string_view section, HostResources& r) {
  for (const InterfaceCounters& c : parse_net_dev(section)) {
    // Loopback is left out, matched case-insensitively.
    if (ascii_lower(c.name) == "lo") continue;
    r.network_rx_bytes = saturating_add(r.network_rx_bytes, c.rx);
    r.network_tx_bytes = saturating_add(r.network_tx_bytes, c.tx);
  }
}

void parse_cores(std::string_view section, HostResources& r) {
  auto lines = text_lines(section);
  // An empty section, an unreadable line or a count of 0 each give 1 core.
  std::string_view line = lines.empty() ? "1" : trim_white_space(lines[0]);
  uint32_t cores = read_u32_token(line).value_or(1);
  r.cpu_cores = cores == 0 ? 1 : cores;
}

}  // namespace

// For "cpu 10 20 30 400 50 6 7 8 0 0", the first 8 numbers are summed to a total of 531. Idle is
// the fourth plus the fifth (idle and iowait), so 450. Tokens that are not numbers are skipped
// rather than ending the scan.
CpuTimes cpu_times_of_line(std::string_view line) {
  auto tokens = split_white_space(line);
  uint64_t n[8];
  size_t count = 0;
  for (size_t i = 1; i < tokens.size() && count < 8; ++i) {
    if (auto v = read_u64_token(tokens[i])) n[count++] = *v;
  }
  // Zeros make parse_cpu_usage treat the sample as if no time had passed.
  if (count < 8) return {};
  CpuTimes t;
  for (uint64_t v : n) t.total = saturating_add(t.total, v);
  t.idle = saturating_add(n[3], n[4]);
  return t;
}

CpuTimes parse_cpu_times(std::string_view table) {
  // The first line of /proc/stat is the aggregate "cpu" line over all processors.
  return cpu_times_of_line(first_line(table));
}

MemInfo parse_meminfo(std::string_view table) {
  MemInfo m;
  // "MemTotal:  16384000 kB" gives 16384000, the second token.
  auto kb = [](std::string_view line) {
    return read_u64_token(token_at(split_white_space(line), 1)).value_or(0);
  };
  for (std::string_view line : text_lines(table)) {
    line = trim_white_space(line);
    if (line.starts_with("MemTotal:")) {
      m.total_kb = kb(line);
    } else if (line.starts_with("MemAvailable:")) {
      m.available_kb = kb(line);
    } else if (m.available_kb == 0 && line.starts_with("MemFree:")) {
      m.available_kb = kb(line);
    }
  }
  return m;
}

std::vector<InterfaceCounters> parse_net_dev(std::string_view table) {
  std::vector<InterfaceCounters> out;
  auto lines = text_lines(table);
  // Index 2 onward skips the two header lines.
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = trim_white_space(lines[i]);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::vector<uint64_t> numbers;
    // Counters are split only after the colon, since a name may touch its first counter, as in
    // "eth0:123".
    for (std::string_view t : split_white_space(line.substr(colon + 1))) {
      if (auto v = read_u64_token(t)) numbers.push_back(*v);
    }
    if (numbers.size() < 9) continue;
    // The first counter is received bytes and the ninth is sent bytes, which follows the eight
    // receive columns.
    out.push_back({std::string(trim_white_space(line.substr(0, colon))), numbers[0], numbers[8]});
  }
  return out;
}

Result<HostResources> parse_linux_resources(std::string_view output) {
  auto sections = split_trimmed(output, "__SEP__");
  // Extra sections are ignored; only fewer than 7 fail.
  if (sections.size() < 7)
    return err("expected 7 sections, got " + std::to_string(sections.size()));
  HostResources r;
  parse_load(sections[0], r);
  MemInfo mem = parse_meminfo(sections[1]);
  // 16384000 kB total with 4096000 kB available gives 12288000 kB used, so 12000 MiB used of 16000
  // MiB. Available above total counts as nothing used.
  uint64_t used_kb = mem.available_kb > mem.total_kb ? 0 : mem.total_kb - mem.available_kb;
  r.memory_used_mb = used_kb / 1024;
  r.memory_total_mb = mem.total_kb / 1024;
  parse_cpu_usage(sections[2], r);
  parse_uptime(sections[3], r);
  parse_disk(sections[4], r);
  parse_network(sections[5], r);
  parse_cores(sections[6], r);
  return r;
}

}  // namespace mk

// Resources of this machine: the record built from what the system reports, and a live sample
// checked against /proc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>

#include "ssh/monitor/local_resources.hpp"
#include "support/files.hpp"

namespace mk {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The third figure of each disk acts as free space: used is total minus it, floored at zero. Only
// the first root entry counts; with no root entry the disks are summed, so 4000 total less 1000
// free gives 3000 used and 75 percent. Halves round up, so 5 used of 1000 gives 1 percent.
TEST(LocalResources, DisksAreRootAloneElseTheirSum) {
  struct Case {
    std::vector<DiskSpace> disks;
    uint64_t total, used;
    uint8_t percent;
  } cases[] = {
      {{{"C:\\", 1000, 500}, {"D:\\", 3000, 500}}, 4000, 3000, 75},
      {{{"/boot", 50, 10}, {"/", 1000, 250}, {"/", 7, 7}}, 1000, 750, 75},
      {{{"/", 1000, 4}}, 1000, 996, 100},
      {{{"/", 1000, 996}}, 1000, 4, 0},
      {{{"/", 1000, 994}}, 1000, 6, 1},
      {{{"/", 1000, 995}}, 1000, 5, 1},
      {{{"/", 10, 20}}, 10, 0, 0},
      {{{"/", 0, 0}}, 0, 0, 0},
      {{}, 0, 0, 0},
      {{{"/a", kMax, 0}, {"/b", 5, 5}}, kMax, kMax - 5, 100},
  };
  for (const auto& c : cases) {
    LocalFacts f;
    f.disks = c.disks;
    HostResources r = local_resources_from(f);
    EXPECT_EQ(r.disk_total_bytes, c.total);
    EXPECT_EQ(r.disk_used_bytes, c.used);
    EXPECT_EQ(r.disk_used_percent, c.percent) << c.total << " " << c.used;
    EXPECT_EQ(r.disk_total_gb, c.total / 1073741824);
  }
}

TEST(LocalResources, ProcessorsMemoryLoadAndNetwork) {
  LocalFacts none;
  // Facts left empty still give one core and zero usage.
  HostResources empty = local_resources_from(none);
  EXPECT_EQ(empty.cpu_cores, 1u);
  EXPECT_EQ(empty.cpu_usage_percent, 0.0f);

  LocalFacts f;
  f.cpu_usage = {10, 30};
  f.memory_total = 8ull << 30;
  f.memory_available = (6ull << 30) - 1;
  f.load[0] = 0.5;
  f.load[1] = 1e300;
  f.load[2] = -2;
  f.uptime_seconds = 99;
  f.interfaces = {{"lo", kMax - 1, 1}, {"eth0", 5, 2}};
  HostResources r = local_resources_from(f);
  EXPECT_EQ(r.cpu_cores, 2u);
  // Two usage figures mean two cores, and their mean, 20, is the usage.
  EXPECT_EQ(r.cpu_usage_percent, 20.0f);
  EXPECT_EQ(r.memory_total_mb, 8192u);
  // 6 GiB less one byte available leaves 2 GiB plus one byte used, which floors to 2048 MB.
  EXPECT_EQ(r.memory_used_mb, 2048u);
  EXPECT_EQ(r.load1, 0.5f);
  // 1e300 is past the float range and becomes infinity.
  EXPECT_EQ(r.load5, std::numeric_limits<float>::infinity());
  EXPECT_EQ(r.load15, -2.0f);
  EXPECT_EQ(r.uptime_seconds, 99u);
  EXPECT_EQ(r.network_rx_bytes, kMax);  // loopback counted, the sum saturated
  EXPECT_EQ(r.network_tx_bytes, 3u);

  // More available than total gives 0 used rather than wrapping.
  f.memory_available = f.memory_total + 1;
  EXPECT_EQ(local_resources_from(f).memory_used_mb, 0u);
}

TEST(LocalResources, ProcTexts) {
  // Only the numbered cpu lines are kept: the aggregate line, cpufreq and intr are left out, which
  // gives two entries.
  auto before = per_cpu_times(
      "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 5 0 5 40 0 0 0 0\ncpu1 5 0 5 40 0 0 0 0\n"
      "cpufreq 1 2 3 4 5 6 7 8\nintr 1\n");
  auto after =
      per_cpu_times("cpu  30 0 10 160 0 0 0 0\ncpu0 25 0 5 40 0 0 0 0\ncpu1 5 0 5 120 0 0 0 0\n");
  ASSERT_EQ(before.size(), 2u);
  // cpu0 spends all 20 new ticks busy and cpu1 spends all 80 idle. Swapping the samples gives
  // zeros, not negatives. An empty earlier sample counts from zero, so 10 busy of 40 gives 25.
  EXPECT_EQ(cpu_usage_between(before, after), (std::vector<float>{100, 0}));
  EXPECT_EQ(cpu_usage_between(after, before), (std::vector<float>{0, 0}));
  EXPECT_EQ(cpu_usage_between({}, {{40, 30}}), (std::vector<float>{25}));

  // proc and tmpfs entries are left out and a repeated root is kept. The octal escape for a space
  // is decoded, and an incomplete escape is left as written.
  EXPECT_EQ(disk_mount_points("/dev/vda / ext4 rw 0 0\n"
                              "proc /proc proc rw 0 0\n"
                              "overlay / overlay rw 0 0\n"
                              "/dev/vdb /mnt/my\\040disk ext4 rw 0 0\n"
                              "tmpfs /tmp tmpfs rw 0 0\n"
                              "/dev/vdc /odd\\04 ext4 rw 0 0\n"),
            (std::vector<std::string>{"/", "/", "/mnt/my disk", "/odd\\04"}));
}

TEST(LocalResources, LiveSampleMatchesProc) {
  // Reads the real machine through /proc, so the figures are checked against each other and
  // against the system rather than against fixed values.
  HostResources r = get_local_resources();
  std::string meminfo = test::read_text_file("/proc/meminfo");
  uint64_t total_kb = parse_meminfo(meminfo).total_kb;
  ASSERT_GT(total_kb, 0u);
  EXPECT_EQ(r.memory_total_mb, total_kb / 1024);
  EXPECT_GT(r.memory_used_mb, 0u);
  EXPECT_LE(r.memory_used_mb, r.memory_total_mb);
  EXPECT_EQ(r.cpu_cores, static_cast<uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(r.cpu_usage_percent, 0.0f);
  EXPECT_LE(r.cpu_usage_percent, 100.0f);
  EXPECT_GT(r.disk_total_bytes, 0u);
  EXPECT_LE(r.disk_used_bytes, r.disk_total_bytes);
  EXPECT_LE(r.disk_used_percent, 100);
  EXPECT_GT(r.uptime_seconds, 0u);
  EXPECT_GT(r.network_rx_bytes + r.network_tx_bytes, 0u);
}

}  // namespace
}  // namespace mk

// The Linux resource script's output parser, section by section.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ssh/monitor/linux_resources.hpp"

namespace mk {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

struct Sections {
  std::string load, mem, cpu, uptime, disk, net, cores;
};

// The output as the script prints it: sections separated by "__SEP__" lines.
std::string output_of(const Sections& s) {
  std::string out;
  for (const std::string* part : {&s.load, &s.mem, &s.cpu, &s.uptime, &s.disk, &s.net, &s.cores}) {
    if (!out.empty()) out += "__SEP__\n";
    out += *part + "\n";
  }
  return out;
}

HostResources parse(const Sections& s) {
  auto r = parse_linux_resources(output_of(s));
  EXPECT_TRUE(r) << r.error();
  return r ? *r : HostResources{};
}

TEST(LinuxResources, WholeOutputOfARealHost) {
  std::string out =
      "0.52 0.58 0.59 1/189 12345\n__SEP__\n"
      "MemTotal:        8039000 kB\nMemFree:          500000 kB\n"
      "MemAvailable:    6000000 kB\nBuffers:          100000 kB\n__SEP__\n"
      "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 50 0 50 350 50 0 0 0 0 0\nintr 12345\n"
      "__STAT2__\n"
      "cpu  200 0 200 1300 100 0 0 0 0 0\ncpu0 100 0 100 650 50 0 0 0 0 0\nintr 12399\n"
      "__SEP__\n12345.67 45678.90\n__SEP__\n"
      "Filesystem     1024-blocks     Used Available Capacity Mounted on\n"
      "/dev/vda         264212084 24249252  76087936      25% /\n__SEP__\n"
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n"
      "    lo: 2481069017  529054    0    0    0     0          0         0 2481069017  529054    "
      "0    0    0     0       0          0\n"
      "  eth0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\r\n"
      "  eth1: 30 1 0 0 0 0 0 0 40 1 0 0 0 0 0 0\n__SEP__\n8\n";
  auto r = parse_linux_resources(out);
  ASSERT_TRUE(r) << r.error();
  HostResources want;
  want.load1 = 0.52f;
  want.load5 = 0.58f;
  want.load15 = 0.59f;
  want.memory_used_mb = (8039000 - 6000000) / 1024;
  want.memory_total_mb = 8039000 / 1024;
  want.disk_used_percent = 25;
  want.disk_used_bytes = 24249252ull * 1024;
  want.disk_total_bytes = 264212084ull * 1024;
  want.disk_used_gb = 23;
  want.disk_total_gb = 251;
  want.uptime_seconds = 12345;
  want.cpu_cores = 8;
  want.cpu_usage_percent = 25;
  want.network_rx_bytes = 1030;
  want.network_tx_bytes = 2040;
  EXPECT_EQ(*r, want) << host_resources_text(*r);
}

TEST(LinuxResources, SectionCount) {
  struct Case {
    std::string output;
    std::string outcome;
  } cases[] = {
      {"", "expected 7 sections, got 1"},
      {"just text", "expected 7 sections, got 1"},
      {"__SEP____SEP__", "expected 7 sections, got 3"},
      {"a\n__SEP__\nb\n__SEP__\nc\n__SEP__\nd\n__SEP__\ne\n__SEP__\nf",
       "expected 7 sections, got 6"},
  };
  for (const auto& c : cases) {
    auto r = parse_linux_resources(c.output);
    ASSERT_FALSE(r) << c.output;
    EXPECT_EQ(r.error(), c.outcome);
  }
  // Seven empty sections (or more; the rest is not looked at) give zeros and one core.
  HostResources ones;
  ones.cpu_cores = 1;
  for (const char* text : {"__SEP____SEP____SEP____SEP____SEP____SEP__",
                           " \n__SEP__\n\n__SEP__\t__SEP____SEP____SEP____SEP__\n",
                           "__SEP____SEP____SEP____SEP____SEP____SEP____SEP__8"}) {
    auto r = parse_linux_resources(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, ones) << text;
  }
}

TEST(LinuxResources, LoadAndUptime) {
  struct Case {
    std::string load;
    float load1, load5, load15;
  } loads[] = {
      {"0.52 0.58 0.59 1/189 12345", 0.52f, 0.58f, 0.59f},
      {"1.5", 1.5f, 0, 0},
      {"x 2 +3\n9 9 9", 0, 2, 3},
      {"1,5 .5 5.", 0, 0.5f, 5},
      {"0.1 1e-50 3.4028236e38", 0.1f, 0, std::numeric_limits<float>::infinity()},
      {"", 0, 0, 0},
  };
  for (const auto& c : loads) {
    HostResources r = parse({.load = c.load});
    EXPECT_EQ(r.load1, c.load1) << c.load;
    EXPECT_EQ(r.load5, c.load5) << c.load;
    EXPECT_EQ(r.load15, c.load15) << c.load;
  }
  HostResources nan = parse({.load = "nan -inf INFINITY"});
  EXPECT_TRUE(std::isnan(nan.load1));
  EXPECT_EQ(nan.load5, -std::numeric_limits<float>::infinity());

  struct Uptime {
    std::string text;
    uint64_t seconds;
  } uptimes[] = {
      {"12345.67 45678.90", 12345},
      {"+7", 7},
      {"0.99", 0},
      {"-5.5 1", 0},
      {"nan", 0},
      {"inf", kMax},
      {"1e30", kMax},
      {"18446744073709549568", 18446744073709549568u},
      {"12h", 0},
      {"", 0},
      {"\n3", 3},
  };
  for (const auto& c : uptimes)
    EXPECT_EQ(parse({.uptime = c.text}).uptime_seconds, c.seconds) << c.text;
}

TEST(LinuxResources, Memory) {
  struct Case {
    std::string table;
    uint64_t used_mb, total_mb;
  } cases[] = {
      {"MemTotal: 8000000 kB\nMemFree: 2000000 kB", 5859, 7812},
      {"MemTotal: 8000000 kB\nMemFree: 2000000 kB\nMemAvailable: 4000000 kB", 3906, 7812},
      // MemFree counts only while no MemAvailable figure is known.
      {"MemTotal: 8000000 kB\nMemAvailable: 4000000 kB\nMemFree: 2000000 kB", 3906, 7812},
      {"MemTotal: 8000000 kB\nMemAvailable: 0 kB\nMemFree: 2000000 kB", 5859, 7812},
      // A later line overrides; unreadable figures are 0; more available than total is 0 used.
      {"MemTotal: 1024 kB\n  MemTotal:   2048 kB  ", 2, 2},
      {"MemTotal: lots kB\nMemAvailable: 10", 0, 0},
      {"MemTotal: 1024\nMemAvailable: 4096", 0, 1},
      {"MemTotal: 18446744073709551615 kB", 18014398509481983, 18014398509481983},
      {"memtotal: 2048\nMemTotal 2048", 0, 0},
  };
  for (const auto& c : cases) {
    HostResources r = parse({.mem = c.table});
    EXPECT_EQ(r.memory_used_mb, c.used_mb) << c.table;
    EXPECT_EQ(r.memory_total_mb, c.total_mb) << c.table;
  }
}

TEST(LinuxResources, ProcessorUsage) {
  struct Case {
    std::string samples;
    float usage;
  } cases[] = {
      {"cpu 100 0 100 700 100 0 0 0\n__STAT2__\ncpu 200 0 200 1300 100 0 0 0", 25},
      {"cpu 100 0 100 700 100 0 0 0\n__STAT2__\ncpu 100 0 100 700 100 0 0 0", 0},
      // Two decimals, halves away from zero: busy 2 of 3 is 66.67.
      {"cpu 0 0 0 0 0 0 0 0\n__STAT2__\ncpu 2 0 0 1 0 0 0 0", 66.67f},
      {"cpu 0 0 0 0 0 0 0 0\n__STAT2__\ncpu 1 0 0 7 0 0 0 0", 12.5f},
      // Only the first 8 numbers count, words are skipped, and the first word is never looked at.
      {"intr 100 x 0 100 700 100 0 0 0 999\n__STAT2__\ncpu 200 0 200 1300 100 0 0 0 999", 25},
      // Fewer than 8 numbers, no second sample, time going backwards: 0.
      {"cpu 1 2 3 4 5 6 7\n__STAT2__\ncpu 2 3 4 5 6 7 8", 0},
      {"cpu 100 0 100 700 100 0 0 0", 0},
      {"cpu 200 0 200 1300 100 0 0 0\n__STAT2__\ncpu 100 0 100 700 100 0 0 0", 0},
      // Idle going backwards counts as no idle time; busy going backwards is not clamped.
      {"cpu 0 0 0 50 0 0 0 0\n__STAT2__\ncpu 100 0 0 0 0 0 0 0", 100},
      {"cpu 10 0 0 0 0 0 0 0\n__STAT2__\ncpu 0 0 0 20 0 0 0 0", -100},
      // Saturated counters: both samples at the largest total, no time passed.
      {"cpu 18446744073709551615 1 0 0 0 0 0 0\n__STAT2__\ncpu 18446744073709551615 2 0 0 0 0 0 0",
       0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse({.cpu = c.samples}).cpu_usage_percent, c.usage) << c.samples;
  }
  EXPECT_EQ(parse_cpu_times("cpu 1 2 3 4 5 6 7 8 9\ncpu0 1 1 1 1 1 1 1 1"), (CpuTimes{36, 9}));
  EXPECT_EQ(parse_cpu_times(""), (CpuTimes{0, 0}));
}

TEST(LinuxResources, Disk) {
  constexpr const char* kHeader = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";
  struct Case {
    std::string table;
    uint64_t total_kb, used_kb;
    uint8_t percent;
  } cases[] = {
      {std::string(kHeader) + "/dev/vda 1000 250 750 25% /", 1000, 250, 25},
      // The root line wins over earlier lines; a line for another mount point is taken when no
      // root line is usable.
      {"/dev/a 500 100 400 20% /boot\n/dev/b 1000 250 750 25% /", 1000, 250, 25},
      {"/dev/a 500 100 400 20% /boot", 500, 100, 20},
      {"/dev/a 500 100 400 20%", 500, 100, 20},
      {"/dev/a 500 x 400 20% /\n/dev/b 600 300 300 50% /data", 600, 300, 50},
      // A root line of size 0 gives way to the first usable line, which may be itself.
      {"/dev/b 600 300 300 50% /data\n/dev/a 0 0 0 0% /", 600, 300, 50},
      {"/dev/a 0 0 0 0% /\n/dev/b 600 300 300 50% /data", 0, 0, 0},
      // Percent signs on either side are stripped; over 100 is 100; beyond a u8 is unusable.
      {"/dev/a 1000 1050 0 105% /", 1000, 1050, 100},
      {"/dev/a 1000 10 990 %%1%% /", 1000, 10, 1},
      {"/dev/a 1000 10 990 256% /", 0, 0, 0},
      {"/dev/a 1000 10 990 - /", 0, 0, 0},
      {"Filesystem 1000 10 990 1% /", 0, 0, 0},
      {"/dev/a -1000 10 990 1% /", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    HostResources r = parse({.disk = c.table});
    EXPECT_EQ(r.disk_total_bytes, c.total_kb * 1024) << c.table;
    EXPECT_EQ(r.disk_used_bytes, c.used_kb * 1024) << c.table;
    EXPECT_EQ(r.disk_used_percent, c.percent) << c.table;
  }
  HostResources gib = parse({.disk = "/dev/a 2097151 1048576 0 50% /"});
  EXPECT_EQ(gib.disk_total_gb, 1u);
  EXPECT_EQ(gib.disk_used_gb, 1u);
  HostResources huge = parse({.disk = "/dev/a 18446744073709551615 18014398509481984 0 1% /"});
  EXPECT_EQ(huge.disk_total_bytes, kMax);
  EXPECT_EQ(huge.disk_used_bytes, kMax);
  EXPECT_EQ(huge.disk_total_gb, kMax / 1073741824);
}

TEST(LinuxResources, Network) {
  constexpr const char* kHead = "Inter-| Receive | Transmit\n face |bytes packets|bytes packets\n";
  struct Case {
    std::string table;
    uint64_t rx, tx;
  } cases[] = {
      {std::string(kHead) + "lo: 5 0 0 0 0 0 0 0 6 0\neth0: 1 0 0 0 0 0 0 0 2 0", 1, 2},
      // Loopback by name in any case is left out, lo0 is not; no space after the colon.
      {std::string(kHead) +
           "LO: 5 0 0 0 0 0 0 0 6\n Lo : 5 0 0 0 0 0 0 0 6\nlo0:10 0 0 0 0 0 0 0 20",
       10, 20},
      // The first two lines are skipped whatever they hold; lines without a colon or with fewer
      // than 9 numbers add nothing; words among the counters are skipped.
      {"eth0: 1 0 0 0 0 0 0 0 2\neth1: 1 0 0 0 0 0 0 0 2\neth2: 4 0 0 0 0 0 0 0 8", 4, 8},
      {std::string(kHead) + "eth0 1 0 0 0 0 0 0 0 2\neth1: 1 0 0 0 0 0 0 2", 0, 0},
      {std::string(kHead) + "eth0: 3 x 0 0 0 0 0 0 -1 0 4", 3, 4},
      {std::string(kHead) + "a:b: 3 0 0 0 0 0 0 0 4", 3, 4},
      // Sums stay at the largest value.
      {std::string(kHead) + "a: 18446744073709551615 0 0 0 0 0 0 0 1\nb: 1 0 0 0 0 0 0 0 1", kMax,
       2},
  };
  for (const auto& c : cases) {
    HostResources r = parse({.net = c.table});
    EXPECT_EQ(r.network_rx_bytes, c.rx) << c.table;
    EXPECT_EQ(r.network_tx_bytes, c.tx) << c.table;
  }
}

TEST(LinuxResources, ProcessorCount) {
  struct Case {
    std::string text;
    uint32_t cores;
  } cases[] = {
      {"8", 8},          {"+4", 4}, {"0", 1},
      {"abc", 1},        {"", 1},   {"1 2", 1},
      {"12\n3", 12},     {"-2", 1}, {"4294967295", 4294967295u},
      {"4294967296", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse({.cores = c.text}).cpu_cores, c.cores) << c.text;
}

// Shapes the parser fuzzer (tests/fuzz) reached: wide white space, stray bytes, markers inside
// lines, numbers at and past the edges of their types.
TEST(LinuxResources, UnusualBytesAndNumbers) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::string seps = "__SEP____SEP____SEP____SEP____SEP____SEP__";
  struct Case {
    std::string output;
    HostResources want;
  };
  auto with = [](auto set) {
    HostResources r;
    r.cpu_cores = 1;
    set(r);
    return r;
  };
  Case cases[] = {
      // Loads past the float range become infinities; wide spaces and CR separate tokens.
      {"1e39 3.4028235e38 -1e39" + seps, with([&](auto& r) {
         r.load1 = kInf;
         r.load5 = 3.4028235e38f;
         r.load15 = -kInf;
       })},
      {"0.5\xC2\xA0"
       "1.5\xE3\x80\x80"
       "2.5" +
           seps,
       with([](auto& r) {
         r.load1 = 0.5f;
         r.load5 = 1.5f;
         r.load15 = 2.5f;
       })},
      {"0.5\r1.5\r\n9" + seps, with([](auto& r) {
         r.load1 = 0.5f;
         r.load5 = 1.5f;
       })},
      // A NUL or a byte that is no text makes its token unreadable, nothing more.
      {std::string("1\0 2 \xFF"
                   "3",
                   7) +
           seps,
       with([](auto& r) { r.load5 = 2; })},
      {"1. .5e1 1.e1" + seps, with([](auto& r) {
         r.load1 = 1;
         r.load5 = 5;
         r.load15 = 10;
       })},
      {"1e +-1 ." + seps, with([](auto&) {})},
      {"e5 inf. 1e5.0" + seps, with([](auto&) {})},
      // Markers inside a line still split it; a third processor sample is not looked at.
      {"1.5" + seps + "\u3000 8 \u3000", with([](auto& r) {
         r.load1 = 1.5f;
         r.cpu_cores = 8;
       })},
      {"__SEP____SEP__cpu 0 0 0 0 0 0 0 0 __STAT2__ cpu 1 0 0 1 0 0 0 0 __STAT2__ cpu 9 9 9 9 9 9 "
       "9 "
       "9__SEP____SEP____SEP____SEP__",
       with([](auto& r) { r.cpu_usage_percent = 50; })},
      // Leading zeros and the edges of the number types.
      {"__SEP__MemTotal: +0000000000000000000002048 kB__SEP____SEP__"
       "0000000000000000000000000000012.9__SEP____SEP____SEP__00000000000000000000000008",
       with([](auto& r) {
         r.memory_used_mb = 2;
         r.memory_total_mb = 2;
         r.uptime_seconds = 12;
         r.cpu_cores = 8;
       })},
      {"__SEP____SEP____SEP__18446744073709551616__SEP____SEP____SEP__",
       with([](auto& r) { r.uptime_seconds = kMax; })},
      {"__SEP____SEP____SEP__18446744073709550000__SEP____SEP____SEP__",
       with([](auto& r) { r.uptime_seconds = 18446744073709549568u; })},
      // Used space may pass the total (each stays at the largest value instead of wrapping).
      {"__SEP____SEP____SEP____SEP__/dev/a 1 18014398509481984 0 34% /__SEP____SEP__",
       with([](auto& r) {
         r.disk_total_bytes = 1024;
         r.disk_used_bytes = kMax;
         r.disk_used_gb = kMax / 1073741824;
         r.disk_used_percent = 34;
       })},
  };
  for (const auto& c : cases) {
    auto r = parse_linux_resources(c.output);
    ASSERT_TRUE(r) << c.output;
    EXPECT_EQ(host_resources_text(*r), host_resources_text(c.want)) << c.output;
  }
}

}  // namespace
}  // namespace mk

#pragma once
// Small stand-ins for the macOS commands the resource script runs (sysctl, vm_stat, top, df,
// netstat, date, uname), printing output recorded in the shape macOS prints it, and the record
// that output must give.
#include <filesystem>
#include <string>

#include "ssh/monitor/host_resources.hpp"
#include "support/files.hpp"

namespace mk::test {

inline void write_fake_command(const std::filesystem::path& dir, const std::string& name,
                               const std::string& body) {
  write_text_file(dir / name, "#!/bin/sh\n" + body, 0755);
}

inline void write_fake_macos(const std::filesystem::path& dir) {
  write_fake_command(dir, "uname", "echo Darwin\n");
  write_fake_command(dir, "date", "echo 1700012345\n");
  write_fake_command(dir, "sysctl", R"(case "$2" in
  vm.loadavg) echo "{ 1.50 1.60 1.70 }" ;;
  hw.ncpu) echo 10 ;;
  hw.memsize) echo 17179869184 ;;
  hw.pagesize) echo 16384 ;;
  kern.boottime) echo "{ sec = 1700000000, usec = 123456 } Tue Nov 14 22:13:20 2023" ;;
  *) echo "sysctl: unknown oid '$2'" >&2; exit 1 ;;
esac
)");
  write_fake_command(dir, "vm_stat", R"(cat <<'X'
Mach Virtual Memory Statistics: (page size of 16384 bytes)
Pages free:                                3644.
Pages active:                            234567.
Pages inactive:                          230000.
Pages speculative:                         1234.
Pages wired down:                        123456.
Pages stored in compressor:              500000.
Pages occupied by compressor:            100000.
X
)");
  // Two samples; the second one counts.
  write_fake_command(dir, "top", R"(cat <<'X'
Processes: 512 total, 3 running, 509 sleeping, 2345 threads
Load Avg: 1.50, 1.60, 1.70
CPU usage: 12.34% user, 23.45% sys, 64.20% idle
PhysMem: 15G used (2G wired), 1G unused.

Processes: 512 total, 3 running, 509 sleeping, 2345 threads
Load Avg: 1.50, 1.60, 1.70
CPU usage: 5.12% user, 10.25% sys, 84.62% idle
X
)");
  write_fake_command(dir, "df", R"(cat <<'X'
Filesystem     1024-blocks      Used Available Capacity  Mounted on
/dev/disk3s1s1   482797652  10095936 276459496     4%    /
X
)");
  // One <Link#n> row per interface, then address rows repeating its counters; lo0 and utun0
  // have no Address column.
  write_fake_command(dir, "netstat", R"(cat <<'X'
Name       Mtu   Network       Address            Ipkts Ierrs     Ibytes    Opkts Oerrs     Obytes  Coll
lo0        16384 <Link#1>                        123456     0   98765432   123456     0   98765432     0
lo0        16384 127           localhost         123456     -   98765432   123456     -   98765432     -
gif0*      1280  <Link#2>                             0     0          0        0     0          0     0
en0        1500  <Link#4>    aa:bb:cc:dd:ee:ff  5000000     0 6000000000  3000000     0  400000000     0
en0        1500  fe80::1%en0 fe80:4::1            5000000     - 6000000000  3000000     - 400000000     -
en0        1500  192.168.1     192.168.1.10       5000000     - 6000000000  3000000     - 400000000     -
utun0      1380  <Link#12>                          100     0      20000      200     0      30000     0
X
)");
}

// What the fakes above describe.
inline HostResources fake_macos_record() {
  HostResources r;
  r.load1 = 1.5f;
  r.load5 = 1.6f;
  r.load15 = 1.7f;
  r.memory_used_mb = (234567 + 230000 + 123456 + 100000) * 16384ull / 1048576;  // 10750
  r.memory_total_mb = 16384;
  r.disk_used_percent = 4;
  r.disk_used_bytes = 10095936ull * 1024;
  r.disk_total_bytes = 482797652ull * 1024;
  r.disk_used_gb = 9;
  r.disk_total_gb = 460;
  r.uptime_seconds = 12345;  // now minus kern.boottime's sec
  r.cpu_cores = 10;
  r.cpu_usage_percent = 15.37f;                // user + sys of the last sample
  r.network_rx_bytes = 6000000000ull + 20000;  // link rows only, lo0 left out
  r.network_tx_bytes = 400000000ull + 30000;
  return r;
}

}  // namespace mk::test

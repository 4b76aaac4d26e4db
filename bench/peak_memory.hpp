#pragma once
// Resident memory for benchmarks: this process's now, its peak while a sampler runs, and a shell
// command's peak (the largest of the command and the processes it waited for).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace mk::bench {

// Resident memory of this process in KiB.
inline long rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Samples this process's resident memory every 5 ms until stopped; keeps the highest value.
class PeakMemory {
 public:
  PeakMemory() : start_(rss_kib()), peak_(start_) {
    thread_ = std::thread([this] {
      while (!stop_) {
        long now = rss_kib();
        if (now > peak_) peak_ = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~PeakMemory() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double growth_mib() const { return static_cast<double>(peak_ - start_) / 1024.0; }

 private:
  long start_;
  std::atomic<long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs `command` through /bin/sh; answers its exit status and the peak resident memory (MiB) of
// the shell and every process it waited for.
struct CommandRun {
  int status = -1;
  double peak_mib = 0;
};
inline CommandRun run_measured(const std::string& command) {
  CommandRun run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  return run;
}

}  // namespace mk::bench

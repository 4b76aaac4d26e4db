#pragma once
// Runs a program to completion for tests: argv without a shell, optional stdin text, captured
// stdout and stderr.
#include <string>
#include <vector>

namespace mk::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when the program could not start or died from a signal
  std::string out;
  std::string err;
  bool ok() const { return exit_code == 0; }
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace mk::test

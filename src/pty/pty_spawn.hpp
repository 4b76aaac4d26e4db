#pragma once
// Starting a program in a new pseudo terminal: the master side stays here, the program gets the
// terminal side as its standard input, output and error and as its controlling terminal, in a
// session of its own.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace mk {

// A pseudo terminal whose terminal side no program has opened yet.
struct PtyPair {
  UniqueFd master;    // non-blocking, close-on-exec
  UniqueFd terminal;  // this process's handle on the terminal side (close-on-exec, no ctty)
};

// Opens a pseudo terminal of `rows` by `cols` cells (0 is taken as it is) whose line discipline
// knows UTF-8. Fails with the system's text.
Result<PtyPair> open_pty_pair(uint16_t cols, uint16_t rows);

struct ProgramStart {
  std::string program;                // an absolute path
  std::vector<std::string> argv;      // argv[0] first
  std::vector<std::string> env;       // "NAME=value"
  std::optional<std::string> folder;  // none: this process's
};

struct StartedChild {
  pid_t pid = -1;
  UniqueFd pidfd;  // waits and signals go through it, so a reused pid is never hit
};

// Starts the program on the pair's terminal side: a new session whose controlling terminal it
// is, default signal dispositions, an empty signal mask and no descriptor of this process beyond
// 0 to 2. Closes this process's handle on the terminal side. A folder that cannot be entered and
// a program that cannot run fail the start with the system's text.
Result<StartedChild> start_in_pty(PtyPair& pair, const ProgramStart& start);

// For tests: the call the child makes to mark its descriptors from 3 up close-on-exec. Where it
// fails the child closes them one by one; a test puts in a failing one to see that work.
// nullptr restores the system's close_range.
using CloseRangeCall = int (*)(unsigned int first, unsigned int last, int flags);
void set_close_range_for_tests(CloseRangeCall call);

}  // namespace mk

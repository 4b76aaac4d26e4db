#pragma once
// Larger reads of a connection's socket on libssh's behalf.
//
// libssh 0.10 reads its socket 4 KiB at a time and polls before every read; on a busy
// connection those two system calls took over half of the connection thread's time. The program
// defines recv and poll itself (they come first in the dynamic linker's search, so libssh's calls
// arrive there without any change to libssh's memory). While a ReadAhead lives on a connection's
// owner thread, those calls are served for that thread's socket from one read of up to kSize
// bytes: recv hands out what was read ahead, and poll reports the socket readable at once while
// anything of it is left (a poll that also asks for the socket's writability or for other
// descriptors asks the kernel for those without waiting). Calls for any other descriptor or thread
// go straight on to the C library (or a sanitizer's wrapper). Where the program's definitions are
// not the ones found, the reads stay as libssh does them.
#include <cstddef>
#include <memory>

namespace mk {

class ReadAhead {
 public:
  static constexpr size_t kSize = 128 * 1024;

  // Serves `fd` on the calling thread until destroyed (one per thread).
  explicit ReadAhead(int fd);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Bytes were read ahead and libssh has not taken them yet: its next poll returns at once, so
  // a wait of the caller's own must not sleep.
  bool pending() const;
  // False when libssh's calls do not reach the program's recv and poll.
  static bool active();
  // Whether ReadAhead objects made from now on read ahead (default on); for measuring what the
  // read-ahead gains.
  static void set_enabled(bool on);

  struct State;  // the thread's socket and its bytes read ahead

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mk

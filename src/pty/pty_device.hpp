#pragma once
// The master side of one local terminal, shared by its session (input, size, close) and its
// terminal thread (output, and writing the input). Input is queued and written by the thread as
// the terminal takes it, so a program that does not read never blocks the caller.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "lib/unique_fd.hpp"

namespace mk {

class PtyDevice {
 public:
  // Takes a non-blocking master; fails with the system's text when no wake-up channel opens.
  static Result<std::shared_ptr<PtyDevice>> make(UniqueFd master);

  // --- any thread -----------------------------------------------------------------------
  // Sets the terminal's size (the programs on it get SIGWINCH).
  Status resize(uint16_t cols, uint16_t rows);
  // Queues bytes for the terminal, in order. Fails with the text of an earlier failed write, or
  // "Input/output error (os error 5)" once the terminal has ended.
  Status write(std::string_view bytes);
  // The terminal's foreground process group (0 when unknown).
  pid_t foreground_group() const;
  // Closing: queued input is dropped, nothing more is taken, and the thread stops.
  void hang_up();

  // --- the terminal thread ----------------------------------------------------------------
  int master() const { return master_.get(); }
  int wake_fd() const { return wake_.get(); }
  // Clears the wake-up channel; true when hang_up() was called.
  bool take_wake();
  bool has_input() const;
  // Writes queued input until the terminal takes no more. A failure drops what is queued and is
  // answered to the next write().
  void flush_input();
  // The terminal's output has ended: later writes fail.
  void ended();
  // Wakes the thread from any thread (as write() and hang_up() do).
  void wake() const;

 private:
  PtyDevice(UniqueFd master, UniqueFd wake) : master_(std::move(master)), wake_(std::move(wake)) {}

  UniqueFd master_;
  UniqueFd wake_;  // eventfd
  mutable std::mutex mu_;
  std::string input_;     // under mu_: bytes not yet written, from input_at_
  size_t input_at_ = 0;   // under mu_
  std::string failure_;   // under mu_: why writing stopped
  bool hung_up_ = false;  // under mu_
};

}  // namespace mk

#pragma once
// One open terminal session as its commands see it, the same for an SSH shell and a local
// terminal: input, size and the end. Each kind keeps its own locking inside and sends its output
// through its TerminalOutput (lib/terminal_output); the commands only find the session under
// its id and answer what it did.
#include <cstdint>
#include <string>

#include <asio.hpp>

#include "lib/answer.hpp"
#include "lib/result.hpp"

namespace mk {

class TerminalSession {
 public:
  virtual ~TerminalSession() = default;

  // Bytes for the programs on the terminal; calls for one session keep their order.
  virtual asio::awaitable<Status> write(std::string data) = 0;
  // The terminal's size in character cells.
  virtual asio::awaitable<Status> resize(uint16_t cols, uint16_t rows) = 0;
  // Ends the session once it has left its registry (no later call reaches it); never fails.
  virtual asio::awaitable<void> close() = 0;
};

// A terminal command's answer: null, or the failure's text.
inline Answer terminal_answer(Status& st) {
  if (!st) return failure_of(st);
  return OrderedJson(nullptr);
}

}  // namespace mk

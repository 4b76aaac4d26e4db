#pragma once
// The line rules of an event-stream body: a line is complete at its line feed (a CR alone does
// not end it); trailing CR and LF are dropped; only a line that starts with exactly "data:"
// counts, its value being the rest of the line with white space trimmed. Data lines are not
// joined and blank lines mean nothing.
#include <string>
#include <string_view>
#include <vector>

namespace mk {

class SseLines {
 public:
  // Appends decoded text and answers the data values of the lines it completes, in order (empty
  // values included).
  std::vector<std::string> push(std::string_view text);
  // The unfinished last line.
  size_t pending() const { return buf_.size(); }

 private:
  std::string buf_;
};

}  // namespace mk

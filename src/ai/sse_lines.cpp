/*
 * Splits event-stream text into lines across pushes, keeping the unfinished tail in buf_ for the
 * next call.
 */
#include "ai/sse_lines.hpp"

#include "lib/white_space.hpp"

namespace mk {

std::vector<std::string> SseLines::push(std::string_view text) {
  std::vector<std::string> values;
  size_t scan = buf_.size();  // the kept part holds no line feed
  buf_.append(text);
  size_t start = 0;
  // Scanning resumes at the old end of the buffer. For example, a kept "data: a" followed by a
  // push of "b\n" completes one line and yields "ab".
  for (size_t lf; (lf = buf_.find('\n', scan)) != std::string::npos; start = scan = lf + 1) {
    std::string_view line(buf_.data() + start, lf - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("data:")) values.emplace_back(trim_white_space(line.substr(5)));
  }
  buf_.erase(0, start);
  return values;
}

}  // namespace mk

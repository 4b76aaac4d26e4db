#pragma once
// Writes arbitrary bytes as a C++ string literal (octal escapes for everything but plain text),
// split over lines so generated sources stay readable by editors and compilers alike.
#include <cstdio>
#include <ostream>
#include <string_view>

namespace mk::tools {

inline void write_cpp_literal(std::ostream& os, std::string_view bytes) {
  os << '"';
  size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 96) {
      os << "\"\n    \"";
      col = 0;
    }
    // Escapes are always three octal digits, so a following digit is never taken into one.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      os << c;
      col += 1;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      os << buf;
      col += 4;
    }
  }
  os << '"';
}

}  // namespace mk::tools

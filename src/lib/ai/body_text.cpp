#include "lib/ai/body_text.hpp"

#include <iconv.h>

#include <cerrno>

#include "lib/json_utf8.hpp"

namespace mk {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts `in` from `charset` to UTF-8, U+FFFD for every byte that does not convert and once
// for an incomplete sequence at the end. Empty result with false when the charset is unknown.
bool convert(std::string_view in, const std::string& charset, std::string& out) {
  Iconv cd("UTF-8", charset.c_str());
  if (!cd.ok()) return false;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buf[4096];
  for (;;) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = left ? iconv(cd.get(), &src, &left, &dst, &room)
                    : iconv(cd.get(), nullptr, nullptr, &dst, &room);
    int e = errno;
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) {
      if (left == 0) break;
      continue;
    }
    if (e == E2BIG) continue;
    out.append(kReplacement);
    if (e == EILSEQ) {
      ++src;
      --left;
      continue;
    }
    break;  // EINVAL: the input ends inside a sequence
  }
  return true;
}

// Labels that name the same decoder as a browser would use for them. A label with characters
// no charset name has (such as iconv's "//" options) is not passed on.
std::string iconv_name(const std::string& label) {
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == ':';
    if (!ok) return {};
  }
  if (label == "iso-8859-1" || label == "latin1" || label == "l1" || label == "us-ascii" ||
      label == "ascii" || label == "iso_8859-1" || label == "cp1252") {
    return "WINDOWS-1252";
  }
  return label;
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    size_t next = rest.find(';');
    std::string_view param = trim_ascii(rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower(trim_ascii(param.substr(0, eq))) == "charset") {
      std::string_view value = trim_ascii(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return lower(value);
    }
    semi = next == std::string_view::npos ? next : semi + 1 + next;
  }
  return {};
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  std::string charset;
  if (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    body.remove_prefix(2);
    charset = "utf-16le";
  } else if (body.starts_with("\xFE\xFF")) {
    body.remove_prefix(2);
    charset = "utf-16be";
  } else {
    charset = content_type_charset(content_type);
  }
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return utf8_lossy(body);
  std::string name = iconv_name(charset);
  std::string out;
  if (name.empty() || !convert(body, name, out)) return utf8_lossy(body);
  return out;
}

}  // namespace mk

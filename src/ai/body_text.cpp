#include "ai/body_text.hpp"

#include <iconv.h>

#include <cerrno>
#include <utility>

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

// The iconv name of a charset label, when it is one of the web's usual encodings; empty for any
// other label, which then reads as UTF-8 (no rarely used converter is ever loaded for what an
// endpoint sends). A label names the decoder a browser uses for it: ISO-8859-1 and ASCII read as
// windows-1252, Shift_JIS as windows-31j, EUC-KR as windows-949, Big5 as Big5-HKSCS, UTF-16 as
// little-endian.
std::string web_charset(std::string_view label) {
  // Each decoder with its labels, space separated.
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"UTF-16LE", " utf-16 utf-16le "},
      {"UTF-16BE", " utf-16be "},
      {"WINDOWS-1252", " latin1 l1 ascii us-ascii "},
      {"GB18030", " gb18030 "},
      {"GBK", " gbk gb2312 x-gbk cp936 "},
      {"BIG5-HKSCS", " big5 big5-hkscs x-x-big5 "},
      {"CP932", " shift_jis shift-jis sjis ms_kanji windows-31j x-sjis "},
      {"EUC-JP", " euc-jp x-euc-jp "},
      {"CP949", " euc-kr windows-949 ks_c_5601-1987 "},
      {"KOI8-R", " koi8-r koi8 "},
      {"KOI8-U", " koi8-u koi8-ru "},
  };
  if (label.empty() || label.find(' ') != std::string_view::npos) return {};
  const std::string word = " " + std::string(label) + " ";
  for (auto [name, labels] : kLabels) {
    if (labels.find(word) != std::string_view::npos) return std::string(name);
  }
  // Numbered families: windows-1250..1258 (also cp125x) and ISO-8859-1..16 (there is no 12).
  auto number_after = [&](std::string_view prefix) -> int {
    if (!label.starts_with(prefix)) return -1;
    std::string_view digits = label.substr(prefix.size());
    if (digits.empty() || digits.size() > 4 || digits.front() == '0') return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  for (std::string_view prefix : {"windows-", "cp", "x-cp"}) {
    int n = number_after(prefix);
    if (n >= 1250 && n <= 1258) return "WINDOWS-" + std::to_string(n);
  }
  for (std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
    int n = number_after(prefix);
    if (n == 1) return "WINDOWS-1252";
    if (n >= 2 && n <= 16 && n != 12) return "ISO-8859-" + std::to_string(n);
  }
  return {};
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
  std::string name = web_charset(charset);
  std::string out;
  if (name.empty() || !convert(body, name, out)) return utf8_lossy(body);
  return out;
}

}  // namespace mk

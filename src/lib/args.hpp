#pragma once
// Reads one command's keyed arguments from the call's JSON object, in the order the command asks.
// The first argument that cannot be read throws ArgError carrying the complete failure text.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.hpp"
#include "lib/page_scope.hpp"
#include "lib/result.hpp"

namespace mk {

struct ArgError : std::exception {
  explicit ArgError(std::string t) : text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
  std::string text;
};

class Args {
 public:
  // `args` is the call's JSON value; `bytes` marks a raw byte payload in its place; `page` is the
  // page that made the call (none: headless).
  Args(std::string_view command, const Json& args, bool bytes, PageRef page = {});

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  uint16_t u16(std::string_view key) const;

  // A record read by its own reader, whose error text becomes the detail.
  template <class R>
  R record(std::string_view key, const std::function<Result<R>(const Json&)>& reader) const {
    const Json& v = value(key);
    Result<R> r = reader(v);
    if (!r.ok()) fail(key, r.error());
    return std::move(r).value();
  }
  template <class R>
  R record(std::string_view key, Result<R> (*reader)(const Json&)) const {
    return record<R>(key, std::function<Result<R>(const Json&)>(reader));
  }

  // The raw JSON value under a key (missing key and bytes payload fail as for any argument).
  const Json& value(std::string_view key) const;

  std::string_view command() const { return command_; }
  // The page that made the call: it owns what the command starts.
  const PageRef& page() const { return page_; }

  [[noreturn]] void fail(std::string_view key, std::string_view detail) const;

 private:
  std::string command_;
  const Json& args_;
  bool bytes_;
  PageRef page_;
};

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail);

}  // namespace mk

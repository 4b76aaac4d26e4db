/*
 * Reads typed values from a command's JSON arguments. Every failure throws ArgError with the text
 * "invalid args `{key}` for command `{command}`: {detail}", and a bytes payload fails any keyed
 * read.
 */
#include "lib/args.hpp"

#include "lib/json_describe.hpp"

namespace mk {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return s;
}

Args::Args(std::string_view command, const Json& args, bool bytes, PageRef page)
    : command_(command), args_(args), bytes_(bytes), page_(std::move(page)) {}

void Args::fail(std::string_view key, std::string_view detail) const {
  throw ArgError(invalid_args_text(key, command_, detail));
}

const Json& Args::value(std::string_view key) const {
  if (bytes_) {
    fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  // An argument value that is not an object is treated like an object without the key.
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return *it;
  }
  fail(key, "command " + command_ + " missing required key " + std::string(key));
}

std::string Args::text(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_string()) fail(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  // An optional key is still refused for a bytes payload. Beyond that, a missing key or JSON null
  // answers absent, and any other non-string throws.
  if (bytes_) value(key);  // reports the bytes-payload detail
  if (!args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(key, invalid_type(*it, "a string"));
  return it->get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_boolean()) fail(key, invalid_type(v, "a boolean"));
  return v.get<bool>();
}

uint16_t Args::u16(std::string_view key) const {
  const Json& v = value(key);
  uint16_t out = 0;
  // read_u16 answers an empty text on success, or else the detail to report.
  std::string e = read_u16(v, out);
  if (!e.empty()) fail(key, e);
  return out;
}

}  // namespace mk

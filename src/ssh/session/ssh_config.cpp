#include "ssh/session/ssh_config.hpp"

#include <array>

#include "lib/json_record.hpp"

namespace mk {

namespace {

template <class Src>
SshConfig read_config(Src& src) {
  SshConfig c;
  static constexpr std::array<FieldSpec, 7> kFields{{{"id", true},
                                                     {"host", true},
                                                     {"port", true},
                                                     {"username", true},
                                                     {"method", false},
                                                     {"password", false},
                                                     {"key_path", false}}};
  read_struct(src, "struct SshConfig", kFields, kFields.size(), [&](size_t i, Src& v) {
    switch (i) {
      case 0:
        c.id = take_text(v);
        break;
      case 1:
        c.host = take_text(v);
        break;
      case 2:
        c.port = take_u16(v);
        break;
      case 3:
        c.username = take_text(v);
        break;
      case 4:
        c.method = take_optional_text(v);
        break;
      case 5:
        c.password = take_optional_text(v);
        break;
      default:
        c.key_path = take_optional_text(v);
        break;
    }
  });
  return c;
}

}  // namespace

Result<SshConfig> read_ssh_config(const Json& value) {
  return read_from_value(value, read_config<JsonValueSource>);
}

}  // namespace mk

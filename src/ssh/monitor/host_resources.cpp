#include "ssh/monitor/host_resources.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <variant>

#include "lib/json_record.hpp"

namespace mk {

namespace {

// One table drives both the reader and the writer: key and member, in declared order.
using Member = std::variant<float HostResources::*, uint8_t HostResources::*,
                            uint32_t HostResources::*, uint64_t HostResources::*>;
struct Field {
  std::string_view key;
  Member member;
};

using R = HostResources;
const std::array<Field, 15> kFields{{
    {"load1", &R::load1},
    {"load5", &R::load5},
    {"load15", &R::load15},
    {"memory_used_mb", &R::memory_used_mb},
    {"memory_total_mb", &R::memory_total_mb},
    {"disk_used_percent", &R::disk_used_percent},
    {"disk_used_bytes", &R::disk_used_bytes},
    {"disk_total_bytes", &R::disk_total_bytes},
    {"disk_used_gb", &R::disk_used_gb},
    {"disk_total_gb", &R::disk_total_gb},
    {"uptime_seconds", &R::uptime_seconds},
    {"cpu_cores", &R::cpu_cores},
    {"cpu_usage_percent", &R::cpu_usage_percent},
    {"network_rx_bytes", &R::network_rx_bytes},
    {"network_tx_bytes", &R::network_tx_bytes},
}};

const std::array<FieldSpec, 15> kSpecs = [] {
  std::array<FieldSpec, 15> specs{};
  for (size_t i = 0; i < kFields.size(); ++i) specs[i] = FieldSpec{kFields[i].key, true};
  return specs;
}();

// A float as a JSON number that prints as its shortest 32-bit form: the shortest decimal of the
// float, read back as a double, has no shorter decimal of its own (it holds at most 9 digits).
OrderedJson f32_json(float f) {
  if (!std::isfinite(f)) return nullptr;
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, f).ptr;
  double d = 0;
  std::from_chars(buf, end, d);
  return d;
}

template <class Src>
HostResources read_record(Src& src) {
  HostResources r;
  read_struct(src, "struct HostResources", kSpecs, kSpecs.size(), [&](size_t i, Src& v) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(r.*member)>;
          if constexpr (std::is_same_v<T, float>) {
            r.*member = take_f32(v);
          } else if constexpr (std::is_same_v<T, uint8_t>) {
            r.*member = take_u8(v);
          } else if constexpr (std::is_same_v<T, uint32_t>) {
            r.*member = take_u32(v);
          } else {
            r.*member = take_u64(v);
          }
        },
        kFields[i].member);
  });
  return r;
}

}  // namespace

OrderedJson to_json(const HostResources& r) {
  OrderedJson j = OrderedJson::object();
  for (const Field& f : kFields) {
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), float HostResources::*>) {
            j[std::string(f.key)] = f32_json(r.*member);
          } else {
            j[std::string(f.key)] = static_cast<uint64_t>(r.*member);
          }
        },
        f.member);
  }
  return j;
}

std::string host_resources_text(const HostResources& r) {
  return to_text(to_json(r));
}

Result<HostResources> read_host_resources(std::string_view text) {
  return read_from_text(text, read_record<JsonTextSource>);
}

}  // namespace mk

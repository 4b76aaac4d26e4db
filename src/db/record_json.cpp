#include "db/record_json.hpp"

#include <array>

#include "lib/json_record.hpp"

namespace mk {

namespace {

constexpr std::array<FieldSpec, 10> kHostFields{{
    {"id", true},
    {"label", true},
    {"address", true},
    {"port", true},
    {"username", true},
    {"method", false},
    {"password", false},
    {"keyPath", false},
    {"group", false},
    {"icon", false},
}};

constexpr std::array<FieldSpec, 8> kTunnelFields{{
    {"id", true},
    {"host_id", true},
    {"local_port", true},
    {"dest_host", true},
    {"dest_port", true},
    {"direction", true},
    {"auto_start", false},
    {"label", false},
}};

constexpr std::array<FieldSpec, 3> kAiConfigFields{{
    {"base_url", true},
    {"api_key", true},
    {"model", true},
}};

constexpr std::array<FieldSpec, 4> kBackupFields{{
    {"hosts", true},
    {"groups", true},
    {"tunnels", true},
    {"ai_config", false},
}};

template <class Src>
Host host_from(Src& src) {
  Host h;
  read_struct(src, "struct Host", kHostFields, 10, [&](size_t i, Src& v) {
    switch (i) {
      case 0:
        h.id = take_text(v);
        break;
      case 1:
        h.label = take_text(v);
        break;
      case 2:
        h.address = take_text(v);
        break;
      case 3:
        h.port = take_u16(v);
        break;
      case 4:
        h.username = take_text(v);
        break;
      case 5:
        h.method = take_optional_text(v);
        break;
      case 6:
        h.password = take_optional_text(v);
        break;
      case 7:
        h.key_path = take_optional_text(v);
        break;
      case 8:
        h.group = take_optional_text(v);
        break;
      default:
        h.icon = take_optional_text(v);
        break;
    }
  });
  return h;
}

template <class Src>
Tunnel tunnel_from(Src& src) {
  Tunnel t;
  read_struct(src, "struct Tunnel", kTunnelFields, 6, [&](size_t i, Src& v) {
    switch (i) {
      case 0:
        t.id = take_text(v);
        break;
      case 1:
        t.host_id = take_text(v);
        break;
      case 2:
        t.local_port = take_u16(v);
        break;
      case 3:
        t.dest_host = take_text(v);
        break;
      case 4:
        t.dest_port = take_u16(v);
        break;
      case 5:
        t.direction = take_text(v);
        break;
      case 6:
        t.auto_start = take_bool(v);
        break;
      default:
        t.label = take_text(v);
        break;
    }
  });
  return t;
}

template <class Src>
AiConfig ai_config_from(Src& src) {
  AiConfig c;
  read_struct(src, "struct AiConfig", kAiConfigFields, 3, [&](size_t i, Src& v) {
    switch (i) {
      case 0:
        c.base_url = take_text(v);
        break;
      case 1:
        c.api_key = take_text(v);
        break;
      default:
        c.model = take_text(v);
        break;
    }
  });
  return c;
}

template <class Src>
BackupData backup_from(Src& src) {
  BackupData b;
  read_struct(src, "struct BackupData", kBackupFields, 3, [&](size_t i, Src& v) {
    switch (i) {
      case 0:
        b.hosts = take_list(v, host_from<Src>);
        break;
      case 1:
        b.groups = take_list(v, take_text<Src>);
        break;
      case 2:
        b.tunnels = take_list(v, tunnel_from<Src>);
        break;
      default:
        if (v.shape() == JsonShape::Null) {
          v.read_null();
          b.ai_config.reset();
        } else {
          b.ai_config = ai_config_from(v);
        }
        break;
    }
  });
  return b;
}

template <class J>
J optional_json(const std::optional<std::string>& s) {
  return s ? J(*s) : J(nullptr);
}

template <class J>
J write_host(const Host& h) {
  J j = J::object();
  j["id"] = h.id;
  j["label"] = h.label;
  j["address"] = h.address;
  j["port"] = h.port;
  j["username"] = h.username;
  j["method"] = optional_json<J>(h.method);
  j["password"] = optional_json<J>(h.password);
  j["keyPath"] = optional_json<J>(h.key_path);
  j["group"] = optional_json<J>(h.group);
  j["icon"] = optional_json<J>(h.icon);
  return j;
}

template <class J>
J write_tunnel(const Tunnel& t) {
  J j = J::object();
  j["id"] = t.id;
  j["host_id"] = t.host_id;
  j["local_port"] = t.local_port;
  j["dest_host"] = t.dest_host;
  j["dest_port"] = t.dest_port;
  j["direction"] = t.direction;
  j["auto_start"] = t.auto_start;
  j["label"] = t.label;
  return j;
}

template <class J>
J write_ai_config(const AiConfig& c) {
  J j = J::object();
  j["base_url"] = c.base_url;
  j["api_key"] = c.api_key;
  j["model"] = c.model;
  return j;
}

template <class J>
J write_db_info(const DbInfo& i) {
  J j = J::object();
  j["db_path"] = i.db_path;
  j["hosts_count"] = i.hosts_count;
  j["tunnels_count"] = i.tunnels_count;
  return j;
}

}  // namespace

Result<Host> read_host(const Json& v) {
  return read_from_value(v, host_from<JsonValueSource>);
}
Result<Tunnel> read_tunnel(const Json& v) {
  return read_from_value(v, tunnel_from<JsonValueSource>);
}
Result<AiConfig> read_ai_config(const Json& v) {
  return read_from_value(v, ai_config_from<JsonValueSource>);
}
Result<BackupData> read_backup(const Json& v) {
  return read_from_value(v, backup_from<JsonValueSource>);
}
Result<BackupData> read_backup_text(std::string_view text) {
  return read_from_text(text, backup_from<JsonTextSource>);
}

OrderedJson to_json(const Host& h) {
  return write_host<OrderedJson>(h);
}
OrderedJson to_json(const Tunnel& t) {
  return write_tunnel<OrderedJson>(t);
}
OrderedJson to_json(const AiConfig& c) {
  return write_ai_config<OrderedJson>(c);
}
OrderedJson to_json(const DbInfo& i) {
  return write_db_info<OrderedJson>(i);
}

OrderedJson to_json(const BackupData& b) {
  OrderedJson hosts = OrderedJson::array();
  for (const Host& h : b.hosts) hosts.push_back(to_json(h));
  OrderedJson tunnels = OrderedJson::array();
  for (const Tunnel& t : b.tunnels) tunnels.push_back(to_json(t));
  OrderedJson j = OrderedJson::object();
  j["hosts"] = std::move(hosts);
  j["groups"] = b.groups;
  j["tunnels"] = std::move(tunnels);
  j["ai_config"] = b.ai_config ? to_json(*b.ai_config) : OrderedJson(nullptr);
  return j;
}

std::string backup_text(const BackupData& b) {
  return to_json(b).dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace mk

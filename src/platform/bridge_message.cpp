#include "platform/bridge_message.hpp"

namespace mk {

namespace {
// The bridge script writes the id first: {"id":123,... . Used only to answer a message whose
// JSON cannot be read (e.g. a lone surrogate escape), so its promise does not hang.
std::optional<int64_t> leading_id(std::string_view text) {
  constexpr std::string_view kPrefix = "{\"id\":";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  int64_t id = 0;
  size_t n = 0;
  while (n < text.size() && n < 16 && text[n] >= '0' && text[n] <= '9')
    id = id * 10 + (text[n++] - '0');
  if (n == 0 || n == 16 || n >= text.size() || text[n] != ',') return std::nullopt;
  return id;
}
}  // namespace

std::optional<BridgeCall> parse_bridge_call(std::string_view text) {
  Json msg;
  try {
    msg = Json::parse(text);
  } catch (const Json::exception& e) {
    auto id = leading_id(text);
    if (!id) return std::nullopt;
    BridgeCall call;
    call.id = *id;
    call.error = std::string("invalid message: ") + e.what();
    return call;
  }
  if (!msg.is_object()) return std::nullopt;
  auto id = msg.find("id");
  auto cmd = msg.find("cmd");
  if (id == msg.end() || !id->is_number_integer() || cmd == msg.end() || !cmd->is_string())
    return std::nullopt;
  BridgeCall call;
  call.id = id->get<int64_t>();
  call.cmd = cmd->get<std::string>();
  if (auto b = msg.find("bytes"); b != msg.end() && b->is_boolean() && b->get<bool>()) {
    call.bytes = true;
    call.args = Json();
  } else if (auto a = msg.find("args"); a != msg.end()) {
    call.args = std::move(*a);
  }
  return call;
}

std::string reply_message(int64_t id, const Answer& answer) {
  OrderedJson m = OrderedJson::object();
  m["t"] = "reply";
  m["id"] = id;
  m["ok"] = answer.ok();
  if (answer.ok())
    m["value"] = answer.value();
  else
    m["error"] = answer.error();
  return to_text(m);
}

namespace {
// An event element up to its payload: {"t":"event","handler":H,"event":"name","eventId":E,
void append_event_head(std::string& out, int64_t handler, std::string_view event,
                       int64_t event_id) {
  out += "{\"t\":\"event\",\"handler\":";
  out += std::to_string(handler);
  out += ",\"event\":";
  out += to_text(Json(std::string(event)));
  out += ",\"eventId\":";
  out += std::to_string(event_id);
}
}  // namespace

std::string event_message(int64_t handler, std::string_view event, int64_t event_id,
                          std::string_view payload_text) {
  std::string out;
  out.reserve(payload_text.size() + event.size() + 80);
  append_event_head(out, handler, event, event_id);
  out += ",\"payload\":";
  out += payload_text;
  out += '}';
  return out;
}

std::string json_string_body(std::string_view text) {
  std::string quoted = to_text(Json(std::string(text)));
  return quoted.substr(1, quoted.size() - 2);
}

void append_output_message(std::string& out, int64_t handler, std::string_view event,
                           int64_t event_id, std::string_view escaped, uint64_t ack) {
  append_event_head(out, handler, event, event_id);
  out += ",\"payload\":\"";
  out += escaped;
  out += "\",\"ack\":";
  out += std::to_string(ack);
  out += '}';
}

std::optional<std::vector<std::pair<int64_t, uint64_t>>> parse_output_acks(std::string_view text) {
  constexpr std::string_view kPrefix = "{\"t\":\"ack\"";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  Json msg = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object()) return std::nullopt;
  auto acks = msg.find("acks");
  if (acks == msg.end() || !acks->is_array()) return std::nullopt;
  std::vector<std::pair<int64_t, uint64_t>> out;
  for (const Json& a : *acks) {
    if (!a.is_array() || a.size() != 2 || !a[0].is_number_unsigned() ||
        !a[1].is_number_unsigned() || a[0].get<uint64_t>() > INT64_MAX)
      continue;
    out.emplace_back(a[0].get<int64_t>(), a[1].get<uint64_t>());
  }
  return out;
}

}  // namespace mk

/*
 * Builds and reads the JSON texts of the page bridge. Calls from the page are parsed with the JSON
 * library and must carry an integer id and a string cmd. Replies and events are written by joining
 * strings around text that is already serialised. Terminal output has its own escaper, and
 * acknowledgement messages are recognised by their prefix before they are parsed.
 */
#include "platform/bridge_message.hpp"

#include <algorithm>

#include "lib/json_utf8.hpp"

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
  // At most 15 digits are read, so the id cannot overflow int64. Reaching 16 digits rejects the
  // id.
  while (n < text.size() && n < 16 && text[n] >= '0' && text[n] <= '9')
    id = id * 10 + (text[n++] - '0');
  // The digits must be followed by a comma: `{"id":42,"cmd"` gives 42. `{"id":-1,` reads no
  // digits, and `{"id":42}` ends in a brace, so neither yields an id.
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
  // A message that parses but lacks a usable id or cmd gets no answer, since the prefix scan is
  // used only when parsing fails.
  if (!msg.is_object()) return std::nullopt;
  auto id = msg.find("id");
  auto cmd = msg.find("cmd");
  if (id == msg.end() || !id->is_number_integer() || cmd == msg.end() || !cmd->is_string())
    return std::nullopt;
  BridgeCall call;
  call.id = id->get<int64_t>();
  call.cmd = cmd->get<std::string>();
  // A true "bytes" wins over any "args", which then become null. Without "args", the args stay the
  // default empty object.
  if (auto b = msg.find("bytes"); b != msg.end() && b->is_boolean() && b->get<bool>()) {
    call.bytes = true;
    call.args = Json();
  } else if (auto a = msg.find("args"); a != msg.end()) {
    call.args = std::move(*a);
  }
  return call;
}

std::string reply_message(int64_t id, const Answer& answer) {
  // Written around the value's own text rather than through a message object: copying a large
  // answer (a folder listing of 100,000 entries) into one cost more than writing it out.
  std::string value = answer.ok() ? to_text(answer.value()) : to_text(OrderedJson(answer.error()));
  std::string m;
  m.reserve(value.size() + 48);
  m += "{\"t\":\"reply\",\"id\":";
  m += std::to_string(id);
  m += answer.ok() ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":";
  m += value;
  m += '}';
  return m;
}

namespace {
// An event element up to its payload: {"t":"event","handler":H,"event":"name","eventId":E,
void append_event_head(std::string& out, int64_t handler, std::string_view event,
                       int64_t event_id) {
  out += "{\"t\":\"event\",\"handler\":";
  out += std::to_string(handler);
  out += ",\"event\":";
  // The event name goes through the JSON serialiser, so quotes in it are escaped.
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
  // Terminal output passes here byte by byte at flood rates: runs that need no escape are
  // copied whole, multi-byte characters are checked run by run.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size()) {
      const auto c = static_cast<unsigned char>(text[end]);
      // This collects the longest run of bytes that can be copied as they are.
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++end;
    }
    out.append(text.substr(i, end - i));
    i = end;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
      out += utf8_lossy(text.substr(i, end - i));
      i = end;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  return out;
}

void append_output_message(std::string& out, int64_t handler, std::string_view event,
                           int64_t event_id, std::string_view escaped, uint64_t ack) {
  append_event_head(out, handler, event, event_id);
  // The text is placed between quotes unchanged, so it must already be escaped, for example by
  // json_string_body.
  out += ",\"payload\":\"";
  out += escaped;
  out += "\",\"ack\":";
  out += std::to_string(ack);
  out += '}';
}

std::optional<std::vector<OutputAck>> parse_output_acks(std::string_view text) {
  constexpr std::string_view kPrefix = "{\"t\":\"ack\"";
  // The prefix check turns down other messages without a full parse. A failed parse gives a
  // non-object, which is rejected next.
  if (!text.starts_with(kPrefix)) return std::nullopt;
  Json msg = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object()) return std::nullopt;
  auto acks = msg.find("acks");
  if (acks == msg.end() || !acks->is_array()) return std::nullopt;
  std::vector<OutputAck> out;
  for (const Json& a : *acks) {
    // Bad entries are skipped one by one. [3,100] gives listener 3 and 100 bytes, and [3,100,4096]
    // adds a window of 4096. [-1,5] is not all unsigned, and [9223372036854775808,1] exceeds
    // INT64_MAX, so both are skipped.
    if (!a.is_array() || a.size() < 2 || a.size() > 3) continue;
    if (!std::all_of(a.begin(), a.end(), [](const Json& v) { return v.is_number_unsigned(); }))
      continue;
    if (a[0].get<uint64_t>() > INT64_MAX) continue;
    OutputAck ack{a[0].get<int64_t>(), a[1].get<uint64_t>(), std::nullopt};
    if (a.size() == 3) ack.window = a[2].get<uint64_t>();
    out.push_back(ack);
  }
  // This can be an empty list when every entry was skipped, which differs from the absent result
  // for a message that is not an acknowledgement.
  return out;
}

}  // namespace mk

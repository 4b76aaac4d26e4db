#pragma once
// The wire format between the page's bridge script and the window host (JSON texts both ways).
//   page -> host: {"id": N, "cmd": "name", "args": {...}}  or  {"id": N, "cmd": "name", "bytes":
//   true} host -> page: a batch (JSON array) of
//     {"t":"reply","id":N,"ok":true,"value":...} / {"t":"reply","id":N,"ok":false,"error":"..."}
//     {"t":"event","handler":H,"event":"name","eventId":E,"payload":...}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/answer.hpp"
#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {

struct BridgeCall {
  int64_t id = 0;
  std::string cmd;
  Json args = Json::object();
  bool bytes = false;  // a raw byte payload came in place of the arguments
  // Not empty: the message carried an id but could not be read; answer this text.
  std::string error;
};

// Reads one message from the page. Absent: not even the call id can be read, so the message
// cannot be answered.
std::optional<BridgeCall> parse_bridge_call(std::string_view text);

// One reply element (compact JSON text).
std::string reply_message(int64_t id, const Answer& answer);

// One event element; `payload_text` is the payload's JSON text, already serialised once for all
// listeners of the event.
std::string event_message(int64_t handler, std::string_view event, int64_t event_id,
                          std::string_view payload_text);

}  // namespace mk

#pragma once
// The wire format between the page's bridge script and the window host (JSON texts both ways).
//   page -> host: {"id": N, "cmd": "name", "args": {...}}  or  {"id": N, "cmd": "name", "bytes":
//   true} host -> page: a batch (JSON array) of
//     {"t":"reply","id":N,"ok":true,"value":...} / {"t":"reply","id":N,"ok":false,"error":"..."}
//     {"t":"event","handler":H,"event":"name","eventId":E,"payload":...}
//     terminal output adds "ack":N, the bytes the page acknowledges once its terminal has shown
//     the text: page -> shell {"t":"ack","acks":[[E,N],[E,N,W],...]} (no reply), W being the
//     output the page asks to be sent ahead of what it has shown (its window)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The inside of the JSON string for `text` (no quotes); bad UTF-8 becomes U+FFFD. Pieces of
// text escaped one by one join into the escape of the whole.
std::string json_string_body(std::string_view text);

// Appends one terminal output element to `out`: an event whose payload is the JSON string with
// the contents `escaped`, acknowledged by the page with `ack` bytes.
void append_output_message(std::string& out, int64_t handler, std::string_view event,
                           int64_t event_id, std::string_view escaped, uint64_t ack);

struct OutputAck {
  int64_t listener = 0;
  uint64_t bytes = 0;
  std::optional<uint64_t> window;
  bool operator==(const OutputAck&) const = default;
};

// Output acknowledgements from the page. Absent: `text` is not an acknowledgement message.
// Entries that are not two or three non-negative integers are skipped.
std::optional<std::vector<OutputAck>> parse_output_acks(std::string_view text);

}  // namespace mk

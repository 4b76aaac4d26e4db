#pragma once
// One chat-completions request as the HTTP thread runs it: a fresh client per request, a POST
// with the bearer key and a JSON body, a time limit for the whole exchange (body included).
// Only http and https URLs are taken (no scheme is guessed), no redirect is followed, TLS peers
// and host names are always verified against the system's CA store, and the connection is never
// reused.
#include <chrono>
#include <cstdint>
#include <string>

#include "ai/curl_handles.hpp"
#include "ai/http_loop.hpp"
#include "lib/result.hpp"

namespace mk {

struct ChatRequest {
  std::string url;
  std::string api_key;  // sent exactly as given, never logged
  std::string body;     // compact JSON
  bool event_stream = false;
  std::chrono::milliseconds limit{60000};
};

// True when `s` holds a C0 control character or DEL (they could break out of a header line).
bool has_control_character(std::string_view s);

class ChatTransfer : public HttpTransfer {
 public:
  ChatTransfer();
  ~ChatTransfer() override;

  // Sets the request up; the failure is the HTTP client's text (refused URL, out of memory).
  Status prepare(ChatRequest request);

  CURL* handle() override { return easy_.get(); }

  // The response's status code, 0 before its head has arrived.
  uint16_t status() const;
  std::string content_type() const;
  // The client's one-line text for a failed transfer.
  std::string error_text(CURLcode code) const;

 private:
  CurlEasy easy_;
  CurlUrl url_;
  CurlSlist headers_;
  std::string body_;
  char error_[CURL_ERROR_SIZE] = {};
};

// How much of an unsuccessful answer's body is kept: its error text shows the first 2000 bytes
// of the decoded text, and this leaves room for charsets that decode to more bytes.
constexpr size_t kErrorBodyKeep = 64 << 10;

inline bool is_success_status(uint16_t status) {
  return status >= 200 && status <= 299;
}

}  // namespace mk

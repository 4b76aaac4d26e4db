/*
 * Sets up and inspects one libcurl easy handle for a chat POST. The constructor creates the handle
 * after global init. prepare must run before the handle is used: it parses the URL, builds the
 * header list and sets every option. status, content_type and error_text read results afterwards.
 * The URL handle, header list and body are members because libcurl keeps pointers to them rather
 * than copies. error_ receives the client's detailed failure message.
 */
#include "ai/chat_transfer.hpp"

#include <sys/socket.h>

#include <stdexcept>

namespace mk {

namespace {

std::string url_error_text(CURLUcode code) {
  return std::string("URL rejected: ") + curl_url_strerror(code);
}

// The connection's socket, close-on-exec from its creation (libcurl sets no such flag), so no
// program started meanwhile (a local shell) inherits it.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* a) {
  // SOCK_CLOEXEC sets the flag as part of socket creation, leaving no window between the two. A
  // failure is reported to libcurl as CURL_SOCKET_BAD.
  int fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

}  // namespace

bool has_control_character(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Bytes 0x00–0x1F and 0x7F count. Bytes from 0x80 up, such as UTF-8 sequences, pass because
    // each char is read as unsigned.
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

ChatTransfer::ChatTransfer() {
  curl_init_once();
  easy_.reset(curl_easy_init());
  // Construction throws rather than leaving a transfer without a handle.
  if (!easy_) throw std::runtime_error("curl_easy_init failed");
}

ChatTransfer::~ChatTransfer() = default;

Status ChatTransfer::prepare(ChatRequest r) {
  CURL* h = easy_.get();
  // The error buffer is registered first, so a detailed message from any later failure lands in
  // error_, which error_text prefers.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);

  // The URL is parsed here without guessing a scheme, so "host:8080/v1" is refused instead of
  // being taken as http.
  url_.reset(curl_url());
  if (!url_) return err(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  if (CURLUcode uc = curl_url_set(url_.get(), CURLUPART_URL, r.url.c_str(), 0); uc != CURLUE_OK) {
    return err(url_error_text(uc));
  }
  char* scheme = nullptr;
  if (CURLUcode uc = curl_url_get(url_.get(), CURLUPART_SCHEME, &scheme, 0); uc != CURLUE_OK) {
    return err(url_error_text(uc));
  }
  // The scheme is copied and libcurl's string freed before the comparison, so the early return
  // below does not leak it.
  std::string s(scheme);
  curl_free(scheme);
  if (s != "http" && s != "https") {
    return err("Protocol \"" + s + "\" not supported or disabled in libcurl");
  }

  // The key is checked by the commands already; this keeps the header list safe on its own.
  if (has_control_character(r.api_key)) return err("api_key contains a control character");
  std::string auth = "authorization: Bearer " + r.api_key;
  // The && chain stops at the first failed append. The accept header is added only for event
  // streams.
  bool ok = curl_slist_add(headers_, auth.c_str()) &&
            curl_slist_add(headers_, "content-type: application/json") &&
            (!r.event_stream || curl_slist_add(headers_, "accept: text/event-stream")) &&
            curl_slist_add(headers_, "Expect:");  // no 100-continue round trip for long bodies
  if (!ok) return err(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  body_ = std::move(r.body);
  curl_easy_setopt(h, CURLOPT_CURLU, url_.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // NOSIGNAL keeps libcurl from using signals for its timeouts, since transfers run on the HTTP
  // thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  // The limit covers the whole exchange. With 60000 ms, a stream still sending after one minute
  // ends with a timeout.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r.limit.count()));
  // Together these two options make each transfer open its own connection and close it afterwards.
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
  return {};
}

uint16_t ChatTransfer::status() const {
  long code = 0;
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
  // Codes outside 1..65535 map to 0, the same value as when no head has arrived yet.
  return code > 0 && code <= 0xFFFF ? static_cast<uint16_t>(code) : 0;
}

std::string ChatTransfer::content_type() const {
  char* ct = nullptr;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &ct);
  return ct ? std::string(ct) : std::string();
}

std::string ChatTransfer::error_text(CURLcode code) const {
  // A filled detail buffer wins over the generic text. Line breaks become spaces and trailing
  // spaces are cut, so "timeout\r\n" becomes "timeout".
  std::string text = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace mk

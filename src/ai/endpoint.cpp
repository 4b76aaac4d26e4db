/*
 * Builds the chat-completions URL from a user's base URL and formats the error text for an
 * unsuccessful HTTP status. Both are pure string functions.
 */
#include "ai/endpoint.hpp"

#include "lib/white_space.hpp"

namespace mk {

Result<std::string> chat_completions_url(std::string_view base_url) {
  std::string_view url = trim_white_space(base_url);
  if (url.empty()) return err("base_url is empty");
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string out(url);
  if (url.ends_with("/chat/completions")) return out;
  // A base ending in "/v1/" loses its slash and gains "/chat/completions". A bare host gains
  // "/v1/chat/completions".
  out += url.ends_with("/v1") ? "/chat/completions" : "/v1/chat/completions";
  return out;
}

std::string status_error_text(uint16_t status, std::string_view body) {
  constexpr size_t kMaxBody = 2000;
  if (body.size() > kMaxBody) {
    size_t cut = kMaxBody;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    body = body.substr(0, cut);
  }
  std::string out = "HTTP " + std::to_string(status) + ": ";
  out.append(body);
  return out;
}

}  // namespace mk

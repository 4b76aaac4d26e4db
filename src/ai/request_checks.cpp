/*
 * Validates the shared chat arguments in a fixed order and returns the endpoint URL built by
 * chat_completions_url, or the first failure.
 */
#include "ai/request_checks.hpp"

#include "ai/chat_transfer.hpp"
#include "ai/endpoint.hpp"
#include "lib/white_space.hpp"

namespace mk {

Result<std::string> check_chat_request(std::string_view base_url, std::string_view api_key,
                                       std::string_view model,
                                       const std::vector<AiMessage>* messages) {
  if (trim_white_space(api_key).empty()) return err("api_key is empty");
  if (trim_white_space(model).empty()) return err("model is empty");
  if (messages && messages->empty()) return err("messages is empty");
  Result<std::string> url = chat_completions_url(base_url);
  if (!url) return url;
  // The control-character checks run after the URL is built, so a request with both a bad base URL
  // and a bad key reports the URL.
  if (has_control_character(api_key)) return err("api_key contains a control character");
  if (has_control_character(model)) return err("model contains a control character");
  return url;
}

}  // namespace mk

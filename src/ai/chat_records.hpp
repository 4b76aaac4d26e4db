#pragma once
// The records of a chat-completions exchange: what we send (written as compact JSON, members in
// declared order, `max_tokens` last and left out when absent) and what we read back (by the
// strict record rules of lib/json_record, errors as "{message} at line {l} column {c}").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace mk {

struct AiMessage {
  std::string role;
  std::string content;
};

struct AiChatRequest {
  std::string model;
  std::vector<AiMessage> messages;
  std::optional<uint32_t> max_tokens;
};

struct AiStreamChatRequest {
  std::string model;
  std::vector<AiMessage> messages;
  bool stream = true;
  std::optional<uint32_t> max_tokens;
};

std::string to_json_text(const AiChatRequest& r);
std::string to_json_text(const AiStreamChatRequest& r);

// The `messages` argument as the page sends it: an array whose items are objects with the text
// members `role` and `content` (others ignored) or arrays of exactly those two texts.
Result<std::vector<AiMessage>> read_ai_messages(const Json& value);

struct AiChatChoiceMessage {
  std::optional<std::string> content;
};
struct AiChatChoice {
  AiChatChoiceMessage message;
};
struct AiChatResponse {
  std::vector<AiChatChoice> choices;
};

struct AiStreamDelta {
  std::optional<std::string> content;
};
struct AiStreamChatChoice {
  std::optional<AiStreamDelta> delta;
};
struct AiStreamChatResponse {
  std::vector<AiStreamChatChoice> choices;
};

Result<AiChatResponse> read_ai_chat_response(std::string_view text);
Result<AiStreamChatResponse> read_ai_stream_chat_response(std::string_view text);

}  // namespace mk

#pragma once
// The AI assistant's commands: ai_chat, ai_test and ai_chat_stream (asynchronous), and
// ai_cancel_stream (synchronous).
#include <string>
#include <vector>

#include "ai/ai_state.hpp"
#include "ai/chat_records.hpp"
#include "lib/answer.hpp"
#include "lib/dispatcher.hpp"
#include "lib/events.hpp"

namespace mk {

// Checks its arguments, starts the stream and answers null at once; request failures from then
// on arrive as the stream's error event.
Answer ai_chat_stream(EventSink& events, AiState& ai, std::string request_id, std::string base_url,
                      std::string api_key, std::string model, std::vector<AiMessage> messages);

// Stops the stream registered under the id as given, or else under the trimmed id; null also
// when there is none.
Answer ai_cancel_stream(AiState& ai, const std::string& request_id);

void register_ai_commands(Dispatcher& d, EventSink& events, AiState& ai);

}  // namespace mk

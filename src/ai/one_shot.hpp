#pragma once
// The two request-and-answer commands: `ai_chat` answers the assistant's reply, `ai_test` checks
// that an endpoint, key and model work. Neither keeps state or sends events.
#include <string>
#include <vector>

#include <asio.hpp>

#include "ai/ai_state.hpp"
#include "ai/chat_records.hpp"
#include "lib/answer.hpp"

namespace mk {

asio::awaitable<Answer> ai_chat(AiState& ai, std::string base_url, std::string api_key,
                                std::string model, std::vector<AiMessage> messages);

asio::awaitable<Answer> ai_test(AiState& ai, std::string base_url, std::string api_key,
                                std::string model);

}  // namespace mk

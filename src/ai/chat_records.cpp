/*
 * Writes chat requests as JSON text and reads the page's messages and the endpoint's answers
 * through the record rules of lib/json_record. The writers build an OrderedJson, so members come
 * out in insertion order. Optional members are added only when present. The readers are templates
 * over the source type: parsed values from the page go through JsonValueSource, and endpoint text
 * goes through JsonTextSource. The two response readers share read_choices and read_one_member,
 * which describe a single-member record as a field table with one entry.
 */
#include "ai/chat_records.hpp"

#include <array>

#include "lib/json_record.hpp"

namespace mk {

namespace {

OrderedJson messages_json(const std::vector<AiMessage>& messages) {
  OrderedJson out = OrderedJson::array();
  for (const AiMessage& m : messages) {
    OrderedJson item = OrderedJson::object();
    item["role"] = m.role;
    item["content"] = m.content;
    out.push_back(std::move(item));
  }
  return out;
}

template <class Src>
AiMessage read_message(Src& src) {
  AiMessage m;
  // Field i is kFields[i]. The callback therefore fills role for index 0 and content for any other
  // index, and both are required.
  static constexpr std::array<FieldRule, 2> kFields{{{"role", true}, {"content", true}}};
  read_struct(src, "struct AiMessage", kFields, kFields.size(),
              [&](size_t i, Src& v) { (i == 0 ? m.role : m.content) = take_text(v); });
  return m;
}

// Records with one member: an object with that key, or an array holding its value.
template <class Src, class Fill>
void read_one_member(Src& src, std::string_view name, std::string_view key, bool required,
                     Fill&& fill) {
  const std::array<FieldRule, 1> fields{{{key, required}}};
  read_struct(src, name, fields, 1, [&](size_t, Src& v) { fill(v); });
}

// The `choices` list of a response record, each item read by `item`.
template <class Src, class Item>
auto read_choices(Src& src, std::string_view name, Item&& item) {
  // decltype yields the list type without spelling it out. Its operand is unevaluated, so nothing
  // is read from `src` here.
  decltype(take_list(src, item)) out;
  read_one_member(src, name, "choices", true, [&](Src& list) { out = take_list(list, item); });
  return out;
}

// A record whose one member is the optional text `content`.
template <class Src>
std::optional<std::string> read_content(Src& src, std::string_view name) {
  std::optional<std::string> content;
  read_one_member(src, name, "content", false, [&](Src& t) { content = take_optional_text(t); });
  return content;
}

template <class Src>
AiChatResponse read_chat_response(Src& src) {
  // `choices` is required, each choice must hold a `message`, and that message's `content` may be
  // absent or null.
  return {read_choices(src, "struct AiChatResponse", [](Src& item) {
    AiChatChoice c;
    read_one_member(item, "struct AiChatChoice", "message", true, [&](Src& m) {
      c.message.content = read_content(m, "struct AiChatChoiceMessage");
    });
    return c;
  })};
}

template <class Src>
AiStreamChatResponse read_stream_response(Src& src) {
  return {read_choices(src, "struct AiStreamChatResponse", [](Src& item) {
    AiStreamChatChoice c;
    // `delta` may be missing or null. A null is consumed and leaves c.delta empty, and
    // ChatStream::handle_value then emits nothing for that choice.
    read_one_member(item, "struct AiStreamChatChoice", "delta", false, [&](Src& d) {
      if (d.shape() == JsonShape::Null) {
        d.read_null();
      } else {
        c.delta = AiStreamDelta{read_content(d, "struct AiStreamDelta")};
      }
    });
    return c;
  })};
}

}  // namespace

std::string to_json_text(const AiChatRequest& r) {
  OrderedJson j = OrderedJson::object();
  j["model"] = r.model;
  j["messages"] = messages_json(r.messages);
  // max_tokens is written only when set, and after model and messages.
  if (r.max_tokens) j["max_tokens"] = *r.max_tokens;
  return to_text(j);
}

std::string to_json_text(const AiStreamChatRequest& r) {
  OrderedJson j = OrderedJson::object();
  j["model"] = r.model;
  j["messages"] = messages_json(r.messages);
  // `stream` is written even when false, unlike max_tokens.
  j["stream"] = r.stream;
  if (r.max_tokens) j["max_tokens"] = *r.max_tokens;
  return to_text(j);
}

Result<std::vector<AiMessage>> read_ai_messages(const Json& value) {
  // The page's messages arrive as an already parsed value, so they are read from it rather than
  // from text.
  return read_from_value(value, [](JsonValueSource& src) {
    return take_list(src, [](JsonValueSource& item) { return read_message(item); });
  });
}

Result<AiChatResponse> read_ai_chat_response(std::string_view text) {
  return read_from_text(text, read_chat_response<JsonTextSource>);
}

Result<AiStreamChatResponse> read_ai_stream_chat_response(std::string_view text) {
  return read_from_text(text, read_stream_response<JsonTextSource>);
}

}  // namespace mk

// The AI assistant's pure parts: endpoint rule, request JSON, response readers, the status error
// text, body decoding by charset and the event-stream line rules.
#include <gtest/gtest.h>

#include "ai/body_text.hpp"
#include "ai/chat_records.hpp"
#include "ai/endpoint.hpp"
#include "ai/sse_lines.hpp"
#include "lib/json_utf8.hpp"

namespace mk {
namespace {

// Each base URL is trimmed of whitespace, including Unicode spaces, and of trailing slashes. A
// path already ending in "/v1" gets "/chat/completions", one ending in "/chat/completions" is
// kept, and any other gets "/v1/chat/completions". Both suffix checks are case-sensitive ("V1" and
// "Chat/Completions" miss), and a query string is not parsed, so "?x=1" stays in the path.
TEST(AiEndpoint, UrlRule) {
  struct Case {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://api.example.com/v1", "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1/", "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1//", "https://api.example.com/v1/chat/completions"},
      {"https://h/v1/chat/completions", "https://h/v1/chat/completions"},
      {"https://h/chat/completions/", "https://h/chat/completions"},
      {"https://h/api", "https://h/api/v1/chat/completions"},
      {"http://localhost:11434", "http://localhost:11434/v1/chat/completions"},
      {"https://h/V1", "https://h/V1/v1/chat/completions"},
      {"https://h/Chat/Completions", "https://h/Chat/Completions/v1/chat/completions"},
      {"https://h/v1?x=1", "https://h/v1?x=1/v1/chat/completions"},
      {" \t\r\n\u3000https://h/v1\u00a0\u2003 ", "https://h/v1/chat/completions"},
      {"///", "/v1/chat/completions"},
  };
  // "///" is not empty after whitespace trimming, so it passes; its slashes are stripped and the
  // default suffix is added, giving "/v1/chat/completions".
  for (const auto& c : cases) {
    Result<std::string> r = chat_completions_url(c.base);
    ASSERT_TRUE(r.ok()) << c.base;
    EXPECT_EQ(*r, c.url) << c.base;
  }
  // Only input that is empty after whitespace trimming fails, with the fixed text "base_url is
  // empty"; the third case uses only non-ASCII spaces and a line separator.
  for (const char* empty : {"", "   ", "\t\n\u3000\u2028"}) {
    Result<std::string> r = chat_completions_url(empty);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "base_url is empty");
  }
}

// Output has no spaces and keeps member order: model, messages, stream, then max_tokens. A nullopt
// max_tokens leaves the key out.
TEST(AiRecords, RequestJsonIsCompactInMemberOrder) {
  std::vector<AiMessage> msgs{{"user", "h\u00e9 \"q\"\\\n\x01"}, {"assistant", "\u4f60"}};
  const std::string m = R"([{"role":"user","content":"hé \"q\"\\\n\u0001"},)"
                        R"({"role":"assistant","content":"你"}])";
  // The model " m " keeps its spaces, so the model name is not trimmed.
  EXPECT_EQ(to_json_text(AiChatRequest{" m ", msgs, std::nullopt}),
            R"({"model":" m ","messages":)" + m + "}");
  EXPECT_EQ(to_json_text(AiChatRequest{"m", {{"user", "ping"}}, 8}),
            R"({"model":"m","messages":[{"role":"user","content":"ping"}],"max_tokens":8})");
  EXPECT_EQ(to_json_text(AiStreamChatRequest{"m", msgs, true, std::nullopt}),
            R"({"model":"m","messages":)" + m + R"(,"stream":true})");
  // max_tokens takes the largest 32-bit unsigned value and prints it unchanged.
  EXPECT_EQ(to_json_text(AiStreamChatRequest{"m", {}, true, 4294967295u}),
            R"({"model":"m","messages":[],"stream":true,"max_tokens":4294967295})");
}

// A message may be an object, whose extra members are ignored and whose member order is free, or a
// two-element array [role, content]. Any role string is accepted, even "x", and content may be
// empty.
TEST(AiRecords, MessagesArgument) {
  Result<std::vector<AiMessage>> ok = read_ai_messages(Json::parse(
      R"([{"content":"a","role":"user","extra":[1]},["assistant","b"],{"role":"x","content":""}])"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].role, "user");
  EXPECT_EQ((*ok)[0].content, "a");
  EXPECT_EQ((*ok)[1].role, "assistant");
  EXPECT_EQ((*ok)[1].content, "b");
  EXPECT_EQ((*ok)[2].role, "x");

  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"("x")", R"(invalid type: string "x", expected a sequence)"},
      {"null", "invalid type: null, expected a sequence"},
      {"[1]", "invalid type: integer `1`, expected struct AiMessage"},
      {R"([["user"]])", "invalid length 1, expected struct AiMessage with 2 elements"},
      {R"([["user","a","b"]])", "invalid length 3, expected fewer elements in array"},
      {R"([{"role":"user"}])", "missing field `content`"},
      {R"([{"role":"user","content":5}])", "invalid type: integer `5`, expected a string"},
      {R"([{"role":null,"content":"a"}])", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    Result<std::vector<AiMessage>> r = read_ai_messages(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(AiRecords, ChatResponseReader) {
  struct Case {
    std::string text;
    std::string outcome;  // first content, "<none>", "<no choices>", or the error text
  } cases[] = {
      {R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":" hi\n"},)"
       R"("finish_reason":null},{"message":{"content":"second"}}],"usage":{"a":[1,{}]}})",
       " hi\n"},
      {R"({"choices":[]})", "<no choices>"},
      {R"({"choices":[{"message":{}}]})", "<none>"},
      {R"({"choices":[{"message":{"content":null}}]})", "<none>"},
      {R"([[[["x"]]]])", "x"},
      {"{\"choices\":[]}\n \t\r", "<no choices>"},
      {"{}", "missing field `choices` at line 1 column 2"},
      {R"({"choices":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"choices":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"choices":[{"message":null}]})",
       "invalid type: null, expected struct AiChatChoiceMessage at line 1 column 27"},
      {R"({"choices":[{}]})", "missing field `message` at line 1 column 14"},
      {R"({"choices":[{"message":{"content":5}}]})",
       "invalid type: integer `5`, expected a string at line 1 column 35"},
      {R"({"choices":[],"choices":[]})", "duplicate field `choices` at line 1 column 23"},
      {"[]", "invalid length 0, expected struct AiChatResponse with 1 element at line 1 column 2"},
      {"[[],1]", "trailing characters at line 1 column 4"},
      {R"({"choices":[]} x)", "trailing characters at line 1 column 16"},
      {"<html>", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\n\"choices\": [1]}",
       "invalid type: integer `1`, expected struct AiChatChoice at line 2 column 13"},
      {R"({"x":)" + std::string(130, '[') + std::string(130, ']') + R"(,"choices":[]})",
       "recursion limit exceeded at line 1 column 133"},
  };
  for (const auto& c : cases) {
    Result<AiChatResponse> r = read_ai_chat_response(c.text);
    std::string got;
    if (!r.ok()) {
      got = r.error();
    } else if (r->choices.empty()) {
      got = "<no choices>";
    } else {
      got = r->choices[0].message.content.value_or("<none>");
    }
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

// Each chunk yields one entry per choice. A missing delta, a null delta, an empty delta and a null
// content each show as "-", while an empty string content stays "".
TEST(AiRecords, StreamChunkReader) {
  struct Case {
    const char* text;
    const char* outcome;  // contents joined by "|" ("-" for none), or the error text
  } cases[] = {
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", "a|b"},
      {R"({"choices":[{},{"delta":null},{"delta":{}},{"delta":{"content":null}}]})", "-|-|-|-"},
      {R"({"choices":[{"delta":{"role":"assistant","content":""}}]})", ""},
      {R"({"error":{"message":"overloaded"}})", "missing field `choices` at line 1 column 34"},
      {R"({"choices":[{"delta":"x"}]})",
       R"(invalid type: string "x", expected struct AiStreamDelta at line 1 column 24)"},
      {R"({"choices":[{"delta":[]}]})",
       "invalid length 0, expected struct AiStreamDelta with 1 element at line 1 column 23"},
  };
  for (const auto& c : cases) {
    Result<AiStreamChatResponse> r = read_ai_stream_chat_response(c.text);
    std::string got;
    if (!r.ok()) {
      got = r.error();
    } else {
      for (size_t i = 0; i < r->choices.size(); ++i) {
        const auto& d = r->choices[i].delta;
        if (i) got += "|";
        got += d && d->content ? *d->content : "-";
      }
    }
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

// The body is kept up to 2000 bytes, and a multi-byte character that would cross that limit is
// dropped whole. For example, 1998 'a's plus the 3-byte euro sign would need 2001 bytes, so only
// the 1998 'a's remain. The result always stays valid UTF-8.
TEST(AiEndpoint, StatusErrorTextCutsAtCharacterBoundary) {
  const std::string a1999(1999, 'a');
  const std::string a1998(1998, 'a');
  struct Case {
    std::string body;
    std::string kept;
  } cases[] = {
      {R"({"error":"bad key"})", R"({"error":"bad key"})"},
      {"", ""},
      {std::string(2000, 'x'), std::string(2000, 'x')},
      {std::string(2001, 'x'), std::string(2000, 'x')},
      {a1999 + "\u00e9" + "tail", a1999},             // 2-byte character over byte 2000
      {a1998 + "\u20ac" + "tail", a1998},             // 3-byte character over byte 2000
      {a1998 + "\u00e9" + "tail", a1998 + "\u00e9"},  // ends exactly at byte 2000
      {std::string(1997, 'a') + "\U0001F600" + "x", std::string(1997, 'a')},
  };
  for (const auto& c : cases) {
    std::string t = status_error_text(401, c.body);
    EXPECT_EQ(t, "HTTP 401: " + c.kept) << c.body.size();
    EXPECT_FALSE(utf8_error(t).has_value());
  }
  EXPECT_EQ(status_error_text(500, ""), "HTTP 500: ");
}

// The charset parameter is found among other parameters and matched case-insensitively, and it may
// be quoted. Invalid or truncated sequences become U+FFFD, and an unknown charset, or one carrying
// an iconv-style suffix, falls back to UTF-8.
TEST(AiBodyText, DecodedByCharset) {
  struct Case {
    std::string body;
    const char* content_type;
    std::string text;
  } cases[] = {
      {"caf\xC3\xA9", "application/json", "caf\u00e9"},
      {"caf\xC3\xA9", "", "caf\u00e9"},
      {"bad \xFF end", "application/json; charset=utf-8", "bad \uFFFD end"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\u00e9"},
      {"caf\xE9", "text/plain;charset=\"latin1\"", "caf\u00e9"},
      {"\x80", "text/plain; format=x; Charset=windows-1252", "\u20ac"},
      {"\xC4\xE3\xBA\xC3", "text/plain; charset=gbk", "\u4f60\u597d"},
      {"\xC4\xE3\xBA", "text/plain; charset=gbk", "\u4f60\uFFFD"},
      {"a\xC3\xA9", "text/plain; charset=no-such-charset", "a\u00e9"},
      {"a\xC3\xA9", "text/plain; charset=utf-16//IGNORE", "a\u00e9"},
      // The web's usual encodings only, each as a browser reads it; names iconv would also
      // take (UTF-7, EBCDIC, UTF-32, the ISO-2022 family) read as UTF-8.
      {"\x83\x65\\", "text/plain; charset=Shift_JIS", "\u30c6\\"},
      {"\xD0\xD2", "text/plain; charset=koi8-r", "\u043f\u0440"},
      {"\xE0", "text/plain; charset=cp1251", "\u0430"},
      {"\xA4\x40", "text/plain; charset=big5", "\u4e00"},
      {"\xB0\xA1", "text/plain; charset=euc-kr", "\uac00"},
      {"\xE9", "text/plain; charset=iso-8859-15", "\u00e9"},
      {std::string("h\0i\0", 4), "text/plain; charset=utf-16", "hi"},
      {"a+AKk-", "text/plain; charset=utf-7", "a+AKk-"},
      {"\xC1\xC2", "text/plain; charset=ibm037", "\uFFFD\uFFFD"},
      {"a\xC3\xA9", "text/plain; charset=utf-32", "a\u00e9"},
      {"a\x1B$)Cb", "text/plain; charset=iso-2022-kr", "a\x1B$)Cb"},
      {"\xEF\xBB\xBF{}", "application/json", "{}"},
      {std::string("\xFF\xFE"
                   "h\0i\0",
                   6),
       "text/plain; charset=iso-8859-1", "hi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.content_type;
  }
}

// Only lines starting exactly with "data" and a colon count, at column 0 and case-sensitively.
// Other fields, comments and blank lines yield nothing, and values are trimmed of ASCII and
// Unicode whitespace.
TEST(AiSseLines, LineRules) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> values;
    size_t pending;
  } cases[] = {
      {{"data: x\r\n", "data:y\n", "data:   z  \t\n"}, {"x", "y", "z"}, 0},
      {{"Data: x\n", " data: x\n", "data\n", "DATA:x\n", "event: e\n", ":c\n", "\n", "id: 1\n"},
       {},
       0},
      {{"data:\n", "data:   \r\n"}, {"", ""}, 0},
      {{"data: a\r"}, {}, 8},
      {{"data: a\r", "\n"}, {"a"}, 0},
      {{"data: a\r\r\n"}, {"a"}, 0},
      {{"da", "ta: [DO", "NE]\n"}, {"[DONE]"}, 0},
      {{"data: 1\ndata: 2\n\ndata: 3"}, {"1", "2"}, 7},
      {{"data: \u3000x\u00a0\n"}, {"x"}, 0},
  };
  for (const auto& c : cases) {
    SseLines lines;
    std::vector<std::string> got;
    for (const auto& p : c.pieces) {
      // Values are collected across every push so that split lines and the pending tail are
      // checked together.
      for (auto& v : lines.push(p)) got.push_back(std::move(v));
    }
    EXPECT_EQ(got, c.values) << c.pieces[0];
    EXPECT_EQ(lines.pending(), c.pending) << c.pieces[0];
  }
}

}  // namespace
}  // namespace mk

/*
 * Tests the strict JSON reader through its two entry points: parse_json_strict, which turns a
 * whole text into a Json value or an error message ending in a line and column, and
 * read_json_text, which hands a pull-style JsonReader to a callback. The table test compares
 * printed values or error texts, the depth test checks the nesting limit, and the pull test checks
 * member order, the checking of skipped values and typed read errors.
 */
#include <gtest/gtest.h>

#include "lib/json_reader.hpp"

namespace mk {
namespace {

// Reduces a parse to one string, the compact text of the value or else the error message, so each
// table row needs a single expected column.
std::string outcome(std::string_view text) {
  Result<Json> r = parse_json_strict(text);
  return r.ok() ? to_text(r.value()) : r.error();
}

// Columns are 1-based and name the last character read: "[1 2]" fails at the 2 in column 4, and
// the empty text reports column 0. Keys print sorted ("a" before "b"). An integer below the signed
// 64-bit range becomes a double, and "1e-400" underflows to 0.0, but "1e999" is an error.
TEST(JsonReader, DocumentsAndErrorPositions) {
  struct Case {
    std::string_view text;
    const char* outcome;
  } cases[] = {
      {R"( {"b": [1, -2, 3.5, 1e2, true, null, "x"], "a": {}} )",
       R"({"a":{},"b":[1,-2,3.5,100.0,true,null,"x"]})"},
      {R"("\u00e9\ud83d\ude00\n\/")", "\"é😀\\n/\""},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"1e-400", "0.0"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "byte order mark not allowed at line 1 column 1"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {R"({"a":1,"a":2})", "duplicate key `a` at line 1 column 10"},
      {"{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[01]", "expected `,` or `]` at line 1 column 3"},
      {"[-]", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xC3\x28\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"[\"abc", "EOF while parsing a string at line 1 column 5"},
      {"[true", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// The 100000-deep text fails at its 129th bracket, long before its end, so depth is checked while
// descending rather than after the whole text is read.
TEST(JsonReader, NestingIsLimited) {
  std::string ok(JsonReader::kMaxDepth, '[');
  ok += std::string(JsonReader::kMaxDepth, ']');
  EXPECT_TRUE(parse_json_strict(ok).ok());
  std::string deep(100000, '[');
  EXPECT_EQ(outcome(deep), "recursion limit exceeded at line 1 column 129");
}

// Unlike parse_json_strict, the pull reader lets the callback see the duplicate key "z" twice.
// skip_value still checks what it skips, so the trailing comma inside the skipped array fails.
TEST(JsonReader, PullsMembersInTextOrderAndChecksSkippedValues) {
  std::vector<std::string> keys;
  auto r =
      read_json_text(R"({"z": {"deep": [1, {"k": "v"}]}, "a": 1, "z": 2})", [&](JsonReader& rd) {
        rd.begin_object();
        std::string key;
        while (rd.next_member(key)) {
          keys.push_back(key);
          rd.skip_value();
        }
      });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "z"}));

  auto bad =
      read_json_text(R"({"skip": [1, 2,], "a": 1})", [](JsonReader& rd) { rd.skip_value(); });
  EXPECT_EQ(bad.error(), "trailing comma at line 1 column 16");

  // Column 6 is the closing quote: two spaces plus the four characters of the string.
  auto typed = read_json_text(R"(  "22")", [](JsonReader& rd) { return rd.read_bool(); });
  EXPECT_EQ(typed.error(), "invalid type: string \"22\", expected a boolean at line 1 column 6");
}

}  // namespace
}  // namespace mk

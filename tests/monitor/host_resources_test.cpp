// The HostResources record: its compact JSON form and its strict reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ssh/monitor/host_resources.hpp"

namespace mk {
namespace {

// Every member at zero, in declared order, as the writer prints a default record: floats carry a
// trailing .0 and integers do not. The other cases edit this base text.
constexpr const char* kZeros =
    R"({"load1":0.0,"load5":0.0,"load15":0.0,"memory_used_mb":0,"memory_total_mb":0,"disk_used_percent":0,"disk_used_bytes":0,"disk_total_bytes":0,"disk_used_gb":0,"disk_total_gb":0,"uptime_seconds":0,"cpu_cores":0,"cpu_usage_percent":0.0,"network_rx_bytes":0,"network_tx_bytes":0})";

// kZeros with one member's value text replaced.
std::string with_member(const std::string& key, const std::string& value) {
  std::string text = kZeros;
  // Skips the opening quote, the key, the closing quote and the colon, which is the key size plus
  // 3: for load1 the quote sits at index 1, so the value starts at index 9.
  size_t at = text.find("\"" + key + "\":") + key.size() + 3;
  // The end of the value is found in the base text before replacing, so a replacement may itself
  // hold commas, as the duplicate-key case below relies on.
  size_t end = text.find_first_of(",}", at);
  return text.replace(at, end - at, value);
}

// 1-based column of the last byte of the first `needle` after `after`.
size_t column_after(const std::string& text, const std::string& needle, size_t after = 0) {
  return text.find(needle, after) + needle.size();
}

TEST(HostResources, WritesMembersInOrderWithShortestFloats) {
  HostResources r;
  r.cpu_usage_percent = 12.5f;
  EXPECT_EQ(host_resources_text(r), with_member("cpu_usage_percent", "12.5"));
  EXPECT_EQ(host_resources_text(HostResources{}), kZeros);

  HostResources big;
  // The maximum of each integer width must come out with every digit, 18446744073709551615 for
  // u64, which a double could not hold exactly.
  big.memory_used_mb = big.network_tx_bytes = std::numeric_limits<uint64_t>::max();
  big.disk_used_percent = 255;
  big.cpu_cores = std::numeric_limits<uint32_t>::max();
  std::string text = host_resources_text(big);
  EXPECT_NE(text.find(R"("memory_used_mb":18446744073709551615,)"), std::string::npos);
  EXPECT_NE(text.find(R"("disk_used_percent":255,)"), std::string::npos);
  EXPECT_NE(text.find(R"("cpu_cores":4294967295,)"), std::string::npos);
  EXPECT_NE(text.find(R"("network_tx_bytes":18446744073709551615})"), std::string::npos);

  // A float is written as the shortest text of its 32-bit value, not of the widened double
  // (0.1f widens to 0.100000001490116...); what is not finite becomes null.
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {25.37f, "25.37"},
      {1.7f, "1.7"},
      {-0.0f, "-0.0"},
      {1e-7f, "1e-07"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
      {std::nanf(""), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  // Each case sets only load5, so the whole text must equal kZeros with that one value swapped;
  // the text of every other member is checked too.
  for (const auto& c : cases) {
    HostResources one;
    one.load5 = c.value;
    EXPECT_EQ(host_resources_text(one), with_member("load5", c.text)) << c.text;
  }
}

TEST(HostResources, ReadsBackWhatItWrites) {
  HostResources r;
  r.load1 = 0.1f;
  r.load5 = 3.4028235e38f;
  r.load15 = 1e-45f;  // the smallest subnormal
  r.memory_used_mb = 1;
  r.memory_total_mb = std::numeric_limits<uint64_t>::max();
  r.disk_used_percent = 100;
  r.cpu_cores = 8;
  r.cpu_usage_percent = 99.99f;
  r.network_rx_bytes = 12345678901234567890u;
  // Values at the edges of float (largest finite, smallest subnormal, and 0.1, which has no exact
  // binary form) and of u64 must survive writing and reading with no bit changed.
  auto back = read_host_resources(host_resources_text(r));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, r);
}

TEST(HostResources, ReaderTable) {
  struct Case {
    std::string text;
    std::string outcome;  // the record written back, or the error text
  } cases[] = {
      // Unknown keys (any value) are passed over; integers read as floats; leading white space.
      {" \r\n\t" + with_member("load1", "2").insert(1, R"("extra":{"a":[1,null,"x"]},)") + "\n",
       with_member("load1", "2.0")},
      {with_member("cpu_usage_percent", "-1.5e1"), with_member("cpu_usage_percent", "-15.0")},
      {with_member("load15", "1e39"), with_member("load15", "null")},
      {with_member("network_rx_bytes", "18446744073709551615"),
       with_member("network_rx_bytes", "18446744073709551615")},
      // The array form: the 15 values in declared order.
      {"[0,0,0,0,0,0,0,0,0,0,0,0,12.5,0,0]", with_member("cpu_usage_percent", "12.5")},
      {"[0,0,0,0,0,0,0,0,0,0,0,0,12.5,0]",
       "invalid length 14, expected struct HostResources with 15 elements at line 1 column 32"},
      {"[0,0,0,0,0,0,0,0,0,0,0,0,12.5,0,0,0]", "trailing characters at line 1 column 34"},
      // Empty and non-JSON texts.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"warning: something\n" + std::string(kZeros), "expected value at line 1 column 1"},
      {std::string(kZeros) + "\nextra", "trailing characters at line 2 column 1"},
      {"\"text\"",
       "invalid type: string \"text\", expected struct HostResources at line 1 column 6"},
      {std::string(kZeros).substr(0, 40), "EOF while parsing a string at line 1 column 40"},
  };
  // A text that reads is written back, so floats are compared through the writer's shortest form.
  // The array of 14 values fails at column 32, its closing bracket, and the array of 16 fails at
  // column 34, the comma after the fifteenth value.
  for (const auto& c : cases) {
    auto r = read_host_resources(c.text);
    EXPECT_EQ(r ? host_resources_text(*r) : r.error(), c.outcome) << c.text;
  }
}

TEST(HostResources, ReaderRefusesWrongMembersWhereTheyStand) {
  struct Case {
    std::string key;
    std::string value;
    std::string message;
  } cases[] = {
      {"memory_used_mb", "1.5", "invalid type: floating point `1.5`, expected u64"},
      {"memory_total_mb", "1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"disk_used_bytes", "-1", "invalid value: integer `-1`, expected u64"},
      {"disk_total_bytes", "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"uptime_seconds", "\"5\"", "invalid type: string \"5\", expected u64"},
      {"network_tx_bytes", "null", "invalid type: null, expected u64"},
      {"disk_used_percent", "300", "invalid value: integer `300`, expected u8"},
      {"cpu_cores", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"load1", "true", "invalid type: boolean `true`, expected f32"},
      {"cpu_usage_percent", "\"12.5\"", "invalid type: string \"12.5\", expected f32"},
  };
  for (const auto& c : cases) {
    std::string text = with_member(c.key, c.value);
    auto r = read_host_resources(text);
    ASSERT_FALSE(r) << c.key;
    // Same offset as in with_member; adding the value's size gives the 1-based column of its last
    // byte. For load1 set to true, that is index 9 plus 4, column 13.
    size_t value_at = text.find("\"" + c.key + "\":") + c.key.size() + 3;
    EXPECT_EQ(r.error(),
              c.message + " at line 1 column " + std::to_string(value_at + c.value.size()))
        << c.key;
  }

  // A member missing (reported at the closing brace, the first in declared order) or repeated
  // (reported right after the repeated key).
  std::string missing = kZeros;
  // Removes 21 bytes (the comma, quoted key, colon and 0 of the last member), then load5's 12
  // bytes; load5 is the one reported because it comes first in declared order.
  missing.erase(missing.find(R"(,"network_tx_bytes":0)"), 21);
  missing.erase(missing.find(R"(,"load5":0.0)"), 12);
  // The error sits at the closing brace, whose 1-based column equals the text's length.
  EXPECT_EQ(read_host_resources(missing).error(),
            "missing field `load5` at line 1 column " + std::to_string(missing.size()));
  // The replaced value carries a second cpu_cores member, so the key appears twice.
  std::string twice = with_member("cpu_cores", R"(1,"cpu_cores":2)");
  // Searching from one past the first key's name finds the second quoted key, and the column of
  // its closing quote is where the error is expected.
  EXPECT_EQ(read_host_resources(twice).error(),
            "duplicate field `cpu_cores` at line 1 column " +
                std::to_string(column_after(twice, R"("cpu_cores")", twice.find("cpu_cores") + 1)));
}

}  // namespace
}  // namespace mk

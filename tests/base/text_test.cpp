// The text checks every program shares: UTF-8 and integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"

namespace rumble::text {
namespace {

// Checks the shared text helpers, mostly with tables that pair an input with its expected result.
// Integers are parsed in two forms, Padded and the stricter default; the rest covers decimals,
// UTF-8 and host:port addresses. Failure is an empty optional, so comparing optionals tests
// acceptance and refusal with the same line. Padded64 only shortens the 64-bit padded calls.
std::optional<int64_t> Padded64(std::string_view text) { return ParseInteger<int64_t>(text, IntegerForm::Padded); }

TEST(ParseInteger, PaddedDecimalsWithSignAndSpaces) {
  EXPECT_EQ(Padded64("5"), 5);
  EXPECT_EQ(Padded64(" 3\n"), 3);
  EXPECT_EQ(Padded64("-12"), -12);
  EXPECT_EQ(Padded64("+7"), 7);
  // Spaces may surround the number but not split it, and one sign at most is taken. The last entry
  // has 20 digits, more than int64_t can hold, and is refused rather than clamped.
  for (const char* bad : {"", " ", "+", "-", "+-1", "1 2", "0x10", "1e3", "99999999999999999999"}) {
    EXPECT_FALSE(Padded64(bad)) << bad;
  }
}

TEST(Utf8, AcceptsOnlyWellFormedText) {
  for (const char* good : {"", "plain", "\xc3\xa9", "\xe5\x90\x8d", "\xf0\x9f\x99\x82"}) {
    EXPECT_TRUE(IsValidUtf8(good)) << good;
  }
  // Sequences cut short are refused too: the last entry is the accepted "\xe5\x90\x8d" without its
  // final byte.
  for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xe5\x90"}) {
    EXPECT_FALSE(IsValidUtf8(bad));
  }
}

TEST(ParseInteger, PaddedIntegersFitTheirType) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // 2147483647 is the largest int32_t; one more yields no value instead of wrapping to a negative.
  const Case cases[] = {
      {" 3\n", 3}, {"+7", 7}, {"-2", -2}, {"\t0 ", 0}, {"2147483647", 2147483647},
      {"", std::nullopt}, {"abc", std::nullopt}, {"3 4", std::nullopt}, {"1.5", std::nullopt},
      {"2147483648", std::nullopt}, {"+-1", std::nullopt}, {"+", std::nullopt}, {"[]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInteger<int32_t>(c.text, IntegerForm::Padded), c.value) << '"' << c.text << '"';
}

TEST(ParseInteger, ExactTakesOnlyDigitsAndAMinus) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"7777", 7777}, {"-3", -3}, {"0", 0}, {"", std::nullopt}, {" 80", std::nullopt},
      {"80 ", std::nullopt}, {"+80", std::nullopt}, {"8a", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInteger<int>(c.text), c.value) << '"' << c.text << '"';
  // Cut to 16 bits, -1 would become 65535 and 65536 would become 0; both must be refused instead.
  EXPECT_EQ(ParseInteger<uint16_t>("-1"), std::nullopt);
  EXPECT_EQ(ParseInteger<uint16_t>("65536"), std::nullopt);
}

TEST(ParseDecimal, TakesAPlainDecimalNumberAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The accepted values have exact binary forms, so plain equality is enough. 1e999 is beyond the
  // range of a double and gives no value, not infinity.
  const Case cases[] = {
      {"3", 3.0}, {"-0.25", -0.25}, {"2.", 2.0}, {".5", 0.5}, {"1e3", 1000.0}, {"15E-1", 1.5},
      {"", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt},
      {"nan", std::nullopt}, {"1.2.3", std::nullopt}, {"1e999", std::nullopt}, {"3s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST(Utf8, CharStartNeverSplitsACharacter) {
  const std::string text = "a\xc3\xa9\xf0\x9f\x99\x82";  // a, e acute (2 bytes), a smiley (4 bytes)
  struct Case {
    size_t index, start;
  };
  // Characters start at 0, 1 and 3, and the text is 7 bytes long. Index 5 is inside the smiley and
  // goes back to 3; index 9 is past the end and comes back as 7.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 7}, {9, 7}};
  for (const Case& c : cases) EXPECT_EQ(Utf8CharStart(text, c.index), c.start) << c.index;
}

TEST(ParseHostPort, TakesOneHostAndAPortAndNothingElse) {
  for (const auto& [text, host, port] : std::vector<std::tuple<std::string, std::string, uint16_t>>{
           {"127.0.0.1:7777", "127.0.0.1", 7777}, {"game.example.org:1", "game.example.org", 1},
           {"shard_2-eu:65535", "shard_2-eu", 65535}}) {
    const auto parsed = ParseHostPort(text);
    // Must stop the test on failure, since the next lines dereference the result.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->host, host);
    EXPECT_EQ(parsed->port, port);
  }
  // Ports run from 1 to 65535, so 0 and 65536 both fail. A list of addresses, a bracketed IPv6
  // host and a space within the host are refused as well.
  for (const std::string text : {"garbage", ":7777", "host:", "host:0", "host:65536", "host:-1",
                                 "127.0.0.1:7777,127.0.0.1:7787", "[::1]:7777", "two words:7777", "host :7777"})
    EXPECT_FALSE(ParseHostPort(text)) << text;
}

}  // namespace
}  // namespace rumble::text

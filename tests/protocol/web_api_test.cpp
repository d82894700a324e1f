// The web backend's request rules, shared by the backend and the game's client.
#include "protocol/web_api.h"

#include <gtest/gtest.h>

#include <string>

namespace rumble {
namespace {

TEST(WebApi, QueryValuesAreEscapedByteByByte) {
  struct Case {
    std::string value, sent;
  };
  const Case cases[] = {
      {"ann lee", "ann+lee"},
      {"a&b=c", "a%26b%3dc"},
      {"\xc3\xa9", "%c3%a9"},  // é, two UTF-8 bytes
      {"~*()-_.", "~*()-_."},
      {"", ""},
      {"tab\there\n", "tab%09here%0a"},
      {"@&;:<>=?\"'/\\!#%+$,{}|^[]`", "%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
      {"Robert'); DROP TABLE users;--", "Robert%27)%3b+DROP+TABLE+users%3b--"},
      {std::string("\x7f\x00", 2), "%7f%00"},
  };
  for (const Case& c : cases) EXPECT_EQ(web_api::EscapeQueryValue(c.value), c.sent) << c.value;
}

TEST(WebApi, BasicAuthorizationIsBase64OfTheAsciiBytes) {
  EXPECT_EQ(web_api::BasicAuthorization("game:secret"), "Basic Z2FtZTpzZWNyZXQ=");
  EXPECT_EQ(web_api::BasicAuthorization("ab:c"), "Basic YWI6Yw==");
  // Outside ASCII each byte becomes "?": "é" is two bytes, so "??:x".
  EXPECT_EQ(web_api::BasicAuthorization("\xc3\xa9:x"), web_api::BasicAuthorization("??:x"));
}

}  // namespace
}  // namespace rumble

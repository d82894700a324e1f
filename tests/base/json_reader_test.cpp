// The reader of content files' JSON objects: each read refuses a value of another type or out
// of range with the place and the key, and the first refusal sticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace rumble {
namespace {

// Runs JsonObjectReader over small JSON texts and checks both what it stores and what it says when
// it refuses. Read makes one reader call for each field of a Record, all reporting into one error
// string, and returns that string. One test covers accepted values and absent keys; the other goes
// through a table of refusals, each on a fresh Record.
enum class Shape { Round, Square };
// The order here is also the order in which a refusal lists the choices: "round, square".
constexpr JsonEnumName<Shape> kShapes[] = {{"round", Shape::Round}, {"square", Shape::Square}};

// The defaults are what a field holds when its key is absent or refused, so the tests can tell an
// untouched field from a written one.
struct Record {
  bool flag = false;
  int32_t count = 10;
  float size = 1;
  std::string name = "none";
  Shape shape = Shape::Round;
  float range[2] = {0, 1};
  int32_t depth = 0;
};

// Reads `text` as one record; the error, or "" when it was read.
std::string Read(const std::string& text, Record* out) {
  std::string error;
  // Malformed JSON throws here, before the reader exists, so the texts passed in must be valid
  // JSON.
  const nlohmann::json doc = nlohmann::json::parse(text);
  JsonObjectReader r(doc, "things.json: thing \"a\"", &error);
  r.Bool("flag", &out->flag);
  r.Int("count", &out->count, 0, 1000);
  r.Float("size", &out->size, 0, 100);
  r.String("name", &out->name);
  r.Enum("shape", kShapes, &out->shape);
  r.Floats("range", out->range);
  // The inner reader extends the place to `thing "a".inner`. No bounds are given for depth, so the
  // limits are those of int32_t.
  r.Object("inner", [out](JsonObjectReader& inner) { inner.Int("depth", &out->depth); });
  // Comes after the reads, since those calls are what name the known keys.
  r.RefuseUnknownKeys();
  return error;
}

// Limits are inclusive: count takes its maximum of 1000, and depth the lowest 32-bit value.
TEST(JsonObjectReader, ReadsWhatIsThereAndLeavesTheRest) {
  Record r;
  ASSERT_EQ(Read(R"({"flag": true, "count": 1000, "size": 2.5, "shape": "square", "range": [-1, 3],
                    "inner": {"depth": -2147483648}})", &r), "");
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.count, 1000);
  EXPECT_FLOAT_EQ(r.size, 2.5f);
  EXPECT_EQ(r.name, "none");  // absent: left as it was
  EXPECT_EQ(r.shape, Shape::Square);
  EXPECT_FLOAT_EQ(r.range[0], -1);
  EXPECT_FLOAT_EQ(r.range[1], 3);
  EXPECT_EQ(r.depth, -2147483648);
}

TEST(JsonObjectReader, RefusesNamingThePlaceAndTheKey) {
  // `error` need only be part of the message, so most rows leave out the place. Several rows sit
  // just past a limit: 1001 for a maximum of 1000, -1 for a minimum of 0, 100.5 for 100, and
  // 4294967296, which would become 0 if cut to 32 bits.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"count": "ten"})", R"(things.json: thing "a": "count" must be a whole number)"},
      {R"({"count": 1e20})", R"("count" must be a whole number)"},
      {R"({"count": 2.5})", R"("count" must be a whole number)"},
      {R"({"count": 1001})", R"("count" must be from 0 to 1000)"},
      {R"({"count": -1})", R"("count" must be from 0 to 1000)"},
      {R"({"inner": {"depth": 4294967296}})", R"(thing "a".inner: "depth" does not fit a 32-bit integer)"},
      {R"({"inner": {"depth": 1, "dpeth": 2}})", R"(thing "a".inner: unknown key "dpeth")"},
      {R"({"inner": 3})", R"("inner" must be an object)"},
      {R"({"size": 1e300})", R"("size" is not a finite 32-bit float)"},
      {R"({"size": 100.5})", R"("size" must be from 0 to 100)"},
      {R"({"size": true})", R"("size" must be a number)"},
      {R"({"flag": 1})", R"("flag" must be true or false)"},
      {R"({"name": 7})", R"("name" must be a string)"},
      {R"({"shape": "oval"})", R"("shape" must be one of round, square)"},
      {R"({"range": [1]})", R"("range" must be an array of 2 numbers)"},
      {R"({"range": [1, "2"]})", R"("range"[1] must be a number)"},
      {R"({"colour": 1})", R"(unknown key "colour")"},
      // The first refusal is the one told.
      {R"({"flag": 1, "count": "ten"})", R"("flag" must be true or false)"},
  };
  for (const auto& c : cases) {
    Record r;
    const std::string error = Read(c.text, &r);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    // Holds for every row because none of them gives a valid count.
    EXPECT_EQ(r.count, 10) << c.text;  // a refused value is never written
  }
  std::string error;
  const nlohmann::json list = nlohmann::json::parse("[1]");
  JsonObjectReader notAnObject(list, "things.json: thing 0", &error);
  // The reader is told of the wrong type when it is made, so the error speaks of the value as a
  // whole and not of a missing "flag".
  notAnObject.Require("flag");
  EXPECT_EQ(error, "things.json: thing 0: is not an object");
}

}  // namespace
}  // namespace rumble

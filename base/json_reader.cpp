/*
 * Reads typed members out of one JSON object and reports the first problem with the place where it
 * occurred. The getters go through Find, which notes the key as known and yields nothing when the
 * key is absent or a failure is already recorded; the caller's default then stays, and calls can
 * follow each other without checks between them. Nested objects get a reader of their own that
 * writes to the same error string. RefuseUnknownKeys relies on the noted keys, so it must come
 * after the other calls.
 */
#include "base/json_reader.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace rumble {
namespace {

using Json = nlohmann::json;

std::string Quoted(const char* key) { return std::string("\"") + key + "\""; }

// to_string gives six decimals, so a bound below 0.000001 is shown rounded. Stripping stops at the
// dot, so 100 keeps its own zeros: "100.000000", "100.", "100".
std::string Number(double value) {
  std::string text = std::to_string(value);
  // "5.000000" reads as 5, "0.500000" as 0.5.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// The reason `value` is no whole number within [min, max], or empty when it is one.
std::string CheckInt(const Json& value, int32_t min, int32_t max, int32_t* out) {
  int64_t v = 0;
  // Unsigned values are tested first, before any conversion: 18446744073709551615 read as int64_t
  // would turn into -1 and could pass the range check.
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(JsonObjectReader::kIntMax)) return "does not fit a 32-bit integer";
    v = static_cast<int64_t>(u);
  } else if (value.is_number_integer()) {
    v = value.get<int64_t>();
    if (v < JsonObjectReader::kIntMin || v > JsonObjectReader::kIntMax) return "does not fit a 32-bit integer";
  } else {
    // A number written with a fraction or exponent lands here too, so 5.0 is refused although its
    // value is whole.
    return "must be a whole number";
  }
  if (v < min || v > max) return "must be from " + std::to_string(min) + " to " + std::to_string(max);
  *out = static_cast<int32_t>(v);
  return {};
}

// The reason `value` is no finite number within [min, max], or empty when it is one.
std::string CheckFloat(const Json& value, float min, float max, float* out) {
  if (!value.is_number()) return "must be a number";
  const double v = value.get<double>();
  // Checked as a double, before the narrowing: a value such as 1e300 has no float to be converted
  // to.
  if (!std::isfinite(v) || std::fabs(v) > JsonObjectReader::kFloatMax) return "is not a finite 32-bit float";
  if (v < min || v > max) return "must be from " + Number(min) + " to " + Number(max);
  *out = static_cast<float>(v);
  return {};
}

}  // namespace

JsonObjectReader::JsonObjectReader(const Json& object, std::string where, std::string* error)
    : object_(object), where_(std::move(where)), error_(error) {
  // The failure is recorded at once, so later getters find nothing and never search a value that
  // is no object.
  if (!object_.is_object()) Fail("is not an object");
}

void JsonObjectReader::Bool(const char* key, bool* out) {
  const Json* value = Find(key);
  if (value == nullptr) return;
  if (!value->is_boolean()) return Fail(Quoted(key) + " must be true or false");
  *out = value->get<bool>();
}

void JsonObjectReader::Int(const char* key, int32_t* out, int32_t min, int32_t max) {
  const Json* value = Find(key);
  if (value == nullptr) return;
  // CheckInt writes to out only when it accepts the value, so a refused one leaves the caller's
  // default.
  if (std::string why = CheckInt(*value, min, max, out); !why.empty()) Fail(Quoted(key) + " " + why);
}

void JsonObjectReader::Float(const char* key, float* out, float min, float max) {
  const Json* value = Find(key);
  if (value == nullptr) return;
  if (std::string why = CheckFloat(*value, min, max, out); !why.empty()) Fail(Quoted(key) + " " + why);
}

void JsonObjectReader::String(const char* key, std::string* out) {
  const Json* value = Find(key);
  if (value == nullptr) return;
  if (!value->is_string()) return Fail(Quoted(key) + " must be a string");
  *out = value->get<std::string>();
}

// Shared by Floats and Ints, with `check` judging and storing one element. The length must match
// exactly. Elements are stored as they pass, so after a failure at [2] the first two are already
// overwritten.
template <typename T, typename Check>
void JsonObjectReader::Array(const char* key, std::span<T> out, const char* noun, Check check) {
  const Json* value = Find(key);
  if (value == nullptr) return;
  if (!value->is_array() || value->size() != out.size())
    return Fail(Quoted(key) + " must be an array of " + std::to_string(out.size()) + " " + noun);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::string why = check((*value)[i], &out[i]); !why.empty())
      return Fail(Quoted(key) + "[" + std::to_string(i) + "] " + why);
  }
}

void JsonObjectReader::Floats(const char* key, std::span<float> out, float min, float max) {
  Array(key, out, "numbers", [min, max](const Json& v, float* f) { return CheckFloat(v, min, max, f); });
}

void JsonObjectReader::Ints(const char* key, std::span<int32_t> out, int32_t min, int32_t max) {
  Array(key, out, "whole numbers", [min, max](const Json& v, int32_t* i) { return CheckInt(v, min, max, i); });
}

void JsonObjectReader::Object(const char* key, const std::function<void(JsonObjectReader&)>& read, bool strict) {
  const Json* value = Find(key);
  if (value == nullptr) return;
  if (!value->is_object()) return Fail(Quoted(key) + " must be an object");
  // The path grows with each level: key "size" inside "map" reports its errors under "map.size".
  JsonObjectReader inner(*value, where_ + "." + key, error_);
  read(inner);
  // Only after `read` has run are the inner object's keys known, so the check cannot come earlier.
  if (strict) inner.RefuseUnknownKeys();
}

const Json* JsonObjectReader::Value(const char* key) { return Find(key); }

// Returns the index of the matching name, compared exactly. An absent key gives nullopt without a
// failure; a value that is no string falls through to the same message as an unknown name.
std::optional<std::size_t> JsonObjectReader::Choice(const char* key, std::span<const std::string_view> names) {
  const Json* value = Find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == text) return i;
  }
  std::string list;
  for (const std::string_view name : names) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  Fail(Quoted(key) + " must be one of " + list);
  return std::nullopt;
}

// Checks presence only, so the key's type is left to a getter. The key counts as known even
// without one.
void JsonObjectReader::Require(const char* key) {
  known_.insert(key);
  if (!Failed() && !object_.contains(key)) Fail("needs " + Quoted(key));
}

void JsonObjectReader::RefuseUnknownKeys() {
  if (Failed()) return;
  for (const auto& item : object_.items()) {
    if (!known_.contains(item.key())) return Fail("unknown key \"" + item.key() + "\"");
  }
}

void JsonObjectReader::Fail(const std::string& message) {
  // Keeps the first message, since later ones may only follow from it.
  if (Failed()) return;
  *error_ = where_ + ": " + message;
}

const Json* JsonObjectReader::Find(const char* key) {
  // Noted before the lookup, so that an optional key is known whether or not it is present.
  known_.insert(key);
  if (Failed()) return nullptr;
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

}  // namespace rumble

#pragma once
// Reading one JSON object of a content file (the spell list, a map, the sprite and particle
// catalogues, a backdrop) into a record. Every read checks the value's type and range and, when
// it refuses, says where and which key: "particles.json: effect \"spark\": \"count\" must be a
// whole number". The first error sticks and later reads do nothing, so a decoder reads every
// field and checks once at the end.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace rumble {

// One name of an enumeration as content files spell it.
template <typename E>
struct JsonEnumName {
  std::string_view name;
  E value;
};

class JsonObjectReader {
 public:
  static constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
  static constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
  static constexpr float kFloatMax = std::numeric_limits<float>::max();

  // Reads `object`, which outlives the reader; the first error goes to `*error` as
  // "<where>: <what>". A value that is not an object fails at once ("is not an object"), and
  // so does a reader made when `*error` already holds one (it reads nothing).
  JsonObjectReader(const nlohmann::json& object, std::string where, std::string* error);
  JsonObjectReader(nlohmann::json&& object, std::string where, std::string* error) = delete;  // it would dangle

  // --- reads: a key that is absent leaves `*out` as it was ---------------------------------
  void Bool(const char* key, bool* out);
  // A whole number within [min, max] (a 32-bit integer at most): 1.5, "3" and 1e20 are refused.
  void Int(const char* key, int32_t* out, int32_t min = kIntMin, int32_t max = kIntMax);
  // A finite number within [min, max] (a 32-bit float at most).
  void Float(const char* key, float* out, float min = -kFloatMax, float max = kFloatMax);
  void String(const char* key, std::string* out);
  // One of `table`'s names.
  template <typename E, std::size_t N>
  void Enum(const char* key, const JsonEnumName<E> (&table)[N], E* out);
  // An array of exactly out.size() numbers, each as Float or Int reads one.
  void Floats(const char* key, std::span<float> out, float min = -kFloatMax, float max = kFloatMax);
  void Ints(const char* key, std::span<int32_t> out, int32_t min = kIntMin, int32_t max = kIntMax);
  // A nested object read by its own reader (its place is "<where>.<key>"), which `read` fills;
  // it refuses the nested object's unknown keys when `strict`.
  void Object(const char* key, const std::function<void(JsonObjectReader&)>& read, bool strict = true);
  // The raw value of `key`, for a shape the reads above do not cover; null when it is absent
  // or the reader has failed. The key counts as known.
  const nlohmann::json* Value(const char* key);

  // --- checks -------------------------------------------------------------------------------
  // Fails with "needs \"<key>\"" when the key is absent.
  void Require(const char* key);
  // Fails on the first key that no read above asked for. Call after all reads.
  void RefuseUnknownKeys();
  bool Failed() const { return !error_->empty(); }
  // Fails with "<where>: <message>" unless the reader has failed already.
  void Fail(const std::string& message);
  const std::string& where() const { return where_; }

 private:
  // The index of the name in `names` that the key's string value is; nullopt when absent or
  // failed.
  std::optional<std::size_t> Choice(const char* key, std::span<const std::string_view> names);
  // An array of exactly out.size() values of `noun`, each read by `check` (Floats, Ints).
  template <typename T, typename Check>
  void Array(const char* key, std::span<T> out, const char* noun, Check check);
  const nlohmann::json* Find(const char* key);

  const nlohmann::json& object_;
  std::string where_;
  std::string* error_;
  std::set<std::string, std::less<>> known_;
};

template <typename E, std::size_t N>
void JsonObjectReader::Enum(const char* key, const JsonEnumName<E> (&table)[N], E* out) {
  std::string_view names[N];
  for (std::size_t i = 0; i < N; ++i) names[i] = table[i].name;
  if (const auto index = Choice(key, names)) *out = table[*index].value;
}

}  // namespace rumble

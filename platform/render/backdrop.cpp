/*
 * Turns backdrop JSON into a list of layers. ParseBackdrop checks the outer document, then hands
 * each entry to ReadLayer, which fills one layer through the small readers above it. The readers
 * of optional keys report success for an absent key and leave the struct's default in place. A
 * malformed entry therefore costs only its own layer, while an unreadable document gives an empty
 * result with ok left false.
 */
#include "platform/render/backdrop.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace rumble {

using nlohmann::json;

namespace {

// Pixel positions and speeds stay well inside what a float holds exactly enough.
constexpr double kLimit = 1e6;

bool Number(const json& j, float& out) {
  if (!j.is_number()) return false;
  const double v = j.get<double>();
  // The limit is tested on the double, before narrowing, since converting a value beyond float's
  // range is undefined. 1e6 itself passes.
  if (!std::isfinite(v) || std::abs(v) > kLimit) return false;
  out = static_cast<float>(v);
  return true;
}

// An optional number: absent leaves `out` as it is.
bool OptionalNumber(const json& j, const char* key, float& out) {
  auto it = j.find(key);
  return it == j.end() || Number(*it, out);
}

// An absent key counts as success, so a required pair needs its own contains check. On failure
// out.x may already be overwritten; ReadLayer's callers drop the whole layer then.
bool Pair(const json& j, const char* key, Vec2& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  return it->is_array() && it->size() == 2 && Number((*it)[0], out.x) && Number((*it)[1], out.y);
}

bool Sprite(const json& j, std::string& out) {
  auto it = j.find("sprite");
  if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) return false;
  out = it->get<std::string>();
  return true;
}

bool ReadTint(const json& j, Color& out) {
  auto it = j.find("tint");
  if (it == j.end()) return true;
  if (!it->is_array() || it->size() != 4) return false;
  // Gathered locally so that a bad fourth number leaves `out` untouched. A channel of 1.2 fails
  // the layer; it is not clamped.
  float c[4];
  for (size_t i = 0; i < 4; ++i)
    if (!Number((*it)[i], c[i]) || c[i] < 0 || c[i] > 1) return false;
  out = {c[0], c[1], c[2], c[3]};
  return true;
}

// Fills `out` from one layer object; false with the reason in `why` when it is malformed.
bool ReadLayer(const json& j, BackdropLayer& out, std::string& why) {
  // The comma expression stores the reason and then yields false, here and in the failures below.
  if (!j.is_object()) return why = "is not an object", false;
  auto k = j.find("kind");
  // A "kind" that is not a string becomes an empty one, which matches no branch below and is
  // refused there.
  const std::string kind = k != j.end() && k->is_string() ? k->get<std::string>() : std::string();
  if (kind == "cover") out.kind = BackdropLayer::Kind::Cover;
  else if (kind == "band") out.kind = BackdropLayer::Kind::Band;
  else if (kind == "pieces") out.kind = BackdropLayer::Kind::Pieces;
  else return why = "has no \"kind\" of cover, band or pieces", false;
  if (!Pair(j, "parallax", out.parallax)) return why = "has a malformed \"parallax\"", false;
  if (!ReadTint(j, out.tint)) return why = "has a malformed \"tint\"", false;
  // Covers and bands are complete here, so piece keys in them are ignored even when malformed.
  if (out.kind != BackdropLayer::Kind::Pieces) {
    if (!Sprite(j, out.sprite)) return why = "names no \"sprite\"", false;
    if (!OptionalNumber(j, "bottom", out.bottom)) return why = "has a malformed \"bottom\"", false;
    return true;
  }
  if (auto from = j.find("from"); from != j.end()) {
    if (*from == "top") out.from = BackdropLayer::Edge::Top;
    else if (*from == "bottom") out.from = BackdropLayer::Edge::Bottom;
    else return why = "has a \"from\" that is neither top nor bottom", false;
  }
  if (!Pair(j, "pivot", out.pivot)) return why = "has a malformed \"pivot\"", false;
  if (!OptionalNumber(j, "wrap", out.wrap) || out.wrap < 0) return why = "has a malformed \"wrap\"", false;
  auto pieces = j.find("pieces");
  if (pieces == j.end() || !pieces->is_array() || pieces->empty()) return why = "has no \"pieces\"", false;
  for (const json& p : *pieces) {
    BackdropPiece piece;
    // Pair accepts a missing "at", hence the contains check before it. One bad piece rejects the
    // entire layer, including pieces already read.
    if (!p.is_object() || !Sprite(p, piece.sprite) || !p.contains("at") || !Pair(p, "at", piece.at) ||
        !OptionalNumber(p, "drift", piece.drift))
      return why = "has a piece without a \"sprite\" and an \"at\"", false;
    out.pieces.push_back(std::move(piece));
  }
  return true;
}

}  // namespace

BackdropParseResult ParseBackdrop(std::string_view text, Log* log) {
  BackdropParseResult result;
  // The false argument turns exceptions off: bad syntax gives a discarded value, tested first
  // below.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("layers") || !doc["layers"].is_array()) {
    if (log) log->Error("The backdrop is not readable; nothing is drawn behind the world");
    return result;
  }
  // From here ok stays true, even if every layer is skipped.
  result.ok = true;
  size_t index = 0;
  for (const json& entry : doc["layers"]) {
    BackdropLayer layer;
    std::string why;
    if (ReadLayer(entry, layer, why)) result.backdrop.layers.push_back(std::move(layer));
    else if (log) log->Error("Backdrop: skipping layer {}, which {}", index, why);
    // Skipped layers count too, so the logged index is the zero-based place in the file: a bad
    // second layer is reported as 1.
    ++index;
  }
  return result;
}

}  // namespace rumble

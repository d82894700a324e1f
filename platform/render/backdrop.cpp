/*
 * Turns the JSON text of a backdrop into a list of layers, each a cover, a band or a set of
 * pieces. Faults are handled at two levels: a document that cannot be read returns early without
 * setting ok, while a faulty layer is logged and left out and the others still load. An error
 * string, fresh for each layer, decides which: the layer is kept only if it is still empty after
 * reading.
 */
#include "platform/render/backdrop.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "platform/core/log.h"

namespace rumble {

using nlohmann::json;

namespace {

// Pixel positions and speeds stay well inside what a float holds exactly enough.
constexpr float kLimit = 1e6f;

constexpr JsonEnumName<BackdropLayer::Kind> kKinds[] = {
    {"cover", BackdropLayer::Kind::Cover},
    {"band", BackdropLayer::Kind::Band},
    {"pieces", BackdropLayer::Kind::Pieces},
};
constexpr JsonEnumName<BackdropLayer::Edge> kEdges[] = {
    {"top", BackdropLayer::Edge::Top},
    {"bottom", BackdropLayer::Edge::Bottom},
};

void ReadPair(JsonObjectReader& r, const char* key, Vec2& out) {
  // Seeded with the present values, so whatever the reader leaves untouched is written back
  // unchanged.
  float pair[2] = {out.x, out.y};
  r.Floats(key, pair, -kLimit, kLimit);
  out = {pair[0], pair[1]};
}

void ReadSprite(JsonObjectReader& r, std::string& out) {
  r.Require("sprite");
  r.String("sprite", &out);
  if (out.empty()) r.Fail("\"sprite\" is empty");
}

// Fills `out` from one layer object; the first fault goes to `*error`, placed at `where`.
void ReadLayer(const json& j, BackdropLayer& out, const std::string& where, std::string* error) {
  JsonObjectReader r(j, where, error);
  r.Require("kind");
  r.Enum("kind", kKinds, &out.kind);
  ReadPair(r, "parallax", out.parallax);
  float tint[4] = {out.tint.r, out.tint.g, out.tint.b, out.tint.a};
  r.Floats("tint", tint, 0, 1);
  out.tint = {tint[0], tint[1], tint[2], tint[3]};
  // Stops before kind picks a branch, since a faulty kind would have the wrong fields read.
  if (r.Failed()) return;
  if (out.kind != BackdropLayer::Kind::Pieces) {
    ReadSprite(r, out.sprite);
    r.Float("bottom", &out.bottom, -kLimit, kLimit);
    return;
  }
  r.Enum("from", kEdges, &out.from);
  ReadPair(r, "pivot", out.pivot);
  r.Float("wrap", &out.wrap, 0, kLimit);
  const json* pieces = r.Value("pieces");
  if (r.Failed()) return;
  if (pieces == nullptr || !pieces->is_array() || pieces->empty()) return r.Fail("needs \"pieces\", a list of one or more");
  for (size_t i = 0; i < pieces->size() && !r.Failed(); ++i) {
    BackdropPiece piece;
    // Pieces report into the layer's own error string, so one bad piece costs the whole layer. Its
    // place reads like "file: layer 2 piece 0".
    JsonObjectReader p((*pieces)[i], where + " piece " + std::to_string(i), error);
    ReadSprite(p, piece.sprite);
    p.Require("at");
    ReadPair(p, "at", piece.at);
    p.Float("drift", &piece.drift, -kLimit, kLimit);
    out.pieces.push_back(std::move(piece));
  }
}

}  // namespace

BackdropParseResult ParseBackdrop(std::string_view text, Log* log, std::string_view file) {
  BackdropParseResult result;
  // The false turns exceptions off; malformed text comes back as a discarded value, tested next.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("layers") || !doc["layers"].is_array()) {
    if (log) log->Error("The backdrop {} is not readable; nothing is drawn behind the world", file);
    return result;
  }
  // Set before any layer is read: an empty list, or one whose layers are all skipped, still counts
  // as ok.
  result.ok = true;
  size_t index = 0;
  for (const json& entry : doc["layers"]) {
    BackdropLayer layer;
    std::string error;
    ReadLayer(entry, layer, std::string(file) + ": layer " + std::to_string(index), &error);
    if (error.empty()) result.backdrop.layers.push_back(std::move(layer));
    else if (log) log->Error("{}; the layer is skipped", error);
    // Skipped layers count too, so the numbers in messages match positions in the document,
    // starting at 0.
    ++index;
  }
  return result;
}

}  // namespace rumble

/*
 * Loads the ad creatives into memory and answers lookups on them. Load parses inventory.json,
 * checks each entry, reads the file it names and gathers the unit names; the first error drops the
 * whole inventory and returns null. Afterwards the lists are only read, so the pointers that the
 * lookups return stay valid as long as the inventory is neither moved nor destroyed. Lookups are
 * linear searches.
 */
#include "backend/ads_inventory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace rumble::backend {
namespace {

// 8 times 2^20, or 8,388,608 bytes; a file of exactly that size is accepted.
constexpr size_t kMaxCreativeBytes = size_t{8} << 20;  // what the game's client takes

// An empty file still counts as read and leaves `out` empty; Load rejects it by its size.
bool ReadAll(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *out = std::move(bytes).str();
  return true;
}

// A plain file name of the folder: no folder part, no hidden file.
bool PlainName(const std::string& name) {
  // Refusing a leading dot also rules out "." and "..", and the character set below has no slash
  // or backslash, so folder + "/" + name stays inside the folder. The same set lets the name stand
  // in a URL without escaping.
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

// The length test comes first because the subtraction would wrap around for a string shorter than
// `end`. Case matters: "a.PNG" does not end with ".png".
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// An empty list means no restriction, so such a creative matches units the inventory has never
// heard of.
bool Serves(const std::vector<std::string>& units, const std::string& unit) {
  return units.empty() || std::find(units.begin(), units.end(), unit) != units.end();
}

}  // namespace

std::unique_ptr<AdInventory> AdInventory::Load(const std::string& folder, std::string* error) {
  std::string text;
  const std::string listPath = folder + "/inventory.json";
  if (!ReadAll(listPath, &text)) {
    *error = "cannot read " + listPath;
    return nullptr;
  }
  auto inventory = std::make_unique<AdInventory>();
  // Returns false with `error` set, and the caller then gives up the load. The content type
  // follows from the extension asked for, not from the file's bytes.
  auto addFile = [&](const std::string& name, const char* extension, const char* type) {
    if (!PlainName(name) || !EndsWith(name, extension)) {
      *error = listPath + ": \"" + name + "\" is not a plain " + extension + " file name";
      return false;
    }
    // Two creatives may share a file; it is read and stored once.
    if (inventory->File(name)) return true;
    AdCreativeFile file{name, type, {}};
    if (!ReadAll(folder + "/" + name, &file.bytes)) {
      *error = "cannot read the creative " + folder + "/" + name;
      return false;
    }
    if (file.bytes.empty() || file.bytes.size() > kMaxCreativeBytes) {
      *error = "the creative " + name + " is empty or larger than 8 MiB";
      return false;
    }
    inventory->files_.push_back(std::move(file));
    return true;
  };
  // Malformed text, a missing key read with at() and a value of the wrong type all throw, and the
  // handler below turns each into an error message. Keys read with value() are optional and take
  // the default given.
  try {
    const auto json = nlohmann::json::parse(text);
    inventory->units_ = json.value("units", std::vector<std::string>{});
    for (const auto& b : json.value("banners", nlohmann::json::array())) {
      BannerCreative c;
      c.id = b.at("id").get<std::string>();
      c.image = b.at("image").get<std::string>();
      c.width = b.value("width", 320);
      c.height = b.value("height", 50);
      c.click = b.value("click", "");
      c.units = b.value("units", std::vector<std::string>{});
      if (c.id.empty() || c.width <= 0 || c.height <= 0) {
        *error = listPath + ": a banner needs an id and a positive size";
        return nullptr;
      }
      if (!addFile(c.image, ".png", "image/png")) return nullptr;
      // The units are copied before the creative is moved away on the next step, which would leave
      // the list empty. Duplicates may pile up in units_, but Names only searches for a match.
      inventory->units_.insert(inventory->units_.end(), c.units.begin(), c.units.end());
      inventory->banners_.push_back(std::move(c));
    }
    for (const auto& v : json.value("rewarded", nlohmann::json::array())) {
      RewardedCreative c;
      c.id = v.at("id").get<std::string>();
      c.video = v.at("video").get<std::string>();
      c.seconds = v.at("seconds").get<int>();
      c.rewardAmount = v.value("rewardAmount", 1.0);
      c.rewardType = v.value("rewardType", "reward");
      c.units = v.value("units", std::vector<std::string>{});
      // Zero seconds is allowed and makes the reward due at once. The upper limit keeps the watch
      // time well inside AdServer's 15-minute claim window; a longer one could expire before it
      // was earned.
      if (c.id.empty() || c.seconds < 0 || c.seconds > 120) {
        *error = listPath + ": a rewarded video needs an id and a watch time of 0 to 120 seconds";
        return nullptr;
      }
      if (!addFile(c.video, ".webm", "video/webm")) return nullptr;
      inventory->units_.insert(inventory->units_.end(), c.units.begin(), c.units.end());
      inventory->videos_.push_back(std::move(c));
    }
  } catch (const nlohmann::json::exception& e) {
    *error = listPath + ": " + e.what();
    return nullptr;
  }
  return inventory;
}

// The pointers refer to elements of banners_, so they must not outlive the inventory. An empty
// result is normal and becomes a 404 in AdServer.
std::vector<const BannerCreative*> AdInventory::BannersFor(const std::string& unit) const {
  std::vector<const BannerCreative*> out;
  for (const auto& b : banners_) if (Serves(b.units, unit)) out.push_back(&b);
  return out;
}

std::vector<const RewardedCreative*> AdInventory::VideosFor(const std::string& unit) const {
  std::vector<const RewardedCreative*> out;
  for (const auto& v : videos_) if (Serves(v.units, unit)) out.push_back(&v);
  return out;
}

const RewardedCreative* AdInventory::Video(const std::string& id) const {
  for (const auto& v : videos_) if (v.id == id) return &v;
  return nullptr;
}

const AdCreativeFile* AdInventory::File(const std::string& name) const {
  for (const auto& f : files_) if (f.name == name) return &f;
  return nullptr;
}

// Matches exactly, including case. AdServer uses this to choose between a unit's own count and the
// shared one.
bool AdInventory::Names(const std::string& unit) const {
  return std::find(units_.begin(), units_.end(), unit) != units_.end();
}

}  // namespace rumble::backend

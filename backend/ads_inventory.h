// The ad server's creatives: our own banners and rewarded videos, read once from a folder
// that holds inventory.json and the files it names. A unit list on a creative limits it
// to those units; without one it serves every unit. The list's own "units" names the units
// the installation uses (the game's settings), which are counted each on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rumble::backend {

struct AdCreativeFile {
  std::string name;         // the file's name in the folder, served as /ads/creative/<name>
  std::string contentType;  // image/png or video/webm
  std::string bytes;
};

struct BannerCreative {
  std::string id;
  std::string image;  // a file name
  int width = 320;
  int height = 50;
  std::string click;  // where a press leads; may be empty
  std::vector<std::string> units;  // empty: any unit
};

struct RewardedCreative {
  std::string id;
  std::string video;  // a file name
  int seconds = 0;    // watch time before the reward is due
  double rewardAmount = 1;
  std::string rewardType;
  std::vector<std::string> units;
};

class AdInventory {
 public:
  // Reads `folder`/inventory.json and every file it names. Null with `error` set when the
  // list is malformed, names a file outside the folder or of another type, or a file is
  // missing: a half-read inventory would serve creatives that cannot play.
  static std::unique_ptr<AdInventory> Load(const std::string& folder, std::string* error);
  // An inventory with nothing to serve.
  AdInventory() = default;

  // The creatives that may be served for `unit`, in the list's order.
  std::vector<const BannerCreative*> BannersFor(const std::string& unit) const;
  std::vector<const RewardedCreative*> VideosFor(const std::string& unit) const;
  const RewardedCreative* Video(const std::string& id) const;
  // The file with that name; null when the inventory has none.
  const AdCreativeFile* File(const std::string& name) const;
  // True when the inventory names this unit: in its list of units, or on a creative.
  bool Names(const std::string& unit) const;

  const std::vector<BannerCreative>& banners() const { return banners_; }
  const std::vector<RewardedCreative>& videos() const { return videos_; }

 private:
  std::vector<BannerCreative> banners_;
  std::vector<RewardedCreative> videos_;
  std::vector<AdCreativeFile> files_;
  std::vector<std::string> units_;  // every unit named anywhere in the list
};

}  // namespace rumble::backend

#pragma once
// Read-only game content: text resources by path ("Maps/Arena" is
// assets/Maps/Arena.json) and the listing of a resource folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rumble {

// The assets folder: $RUMBLE_ASSETS, else the one the build was made from,
// else "assets" beside the executable's folder.
std::string DefaultAssetsDir();

class Resources {
 public:
  explicit Resources(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }

  // The text of the resource, trying the extensions .json and .txt. Empty when
  // missing or when the path is not a plain relative resource path (names may
  // come from the network, so ".." and absolute paths are refused).
  std::optional<std::string> LoadText(std::string_view path) const;
  // Names (file names without extension) of the files in a resource folder, in name order.
  std::vector<std::string> List(std::string_view folder) const;
  // The file path of a resource with the given extension, if it exists and is safe.
  std::optional<std::string> FilePath(std::string_view path, std::string_view extension) const;

  static bool IsSafePath(std::string_view path);

 private:
  std::string root_;
};

}  // namespace rumble

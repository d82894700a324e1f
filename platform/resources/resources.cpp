/*
 * Finds the asset folder and turns resource names into files beneath it. Each lookup passes
 * IsSafePath before the disk is touched: LoadText goes through FilePath for every extension it
 * tries, and List checks its folder itself. A refused name gives the same empty result as a
 * missing one, and nothing is cached between calls.
 */
#include "platform/resources/resources.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rumble {

std::string DefaultAssetsDir() {
  // An empty variable counts as unset; a set one is taken as it is, without checking that the
  // folder exists.
  if (const char* env = std::getenv("RUMBLE_ASSETS"); env && *env) return env;
#ifdef RUMBLE_SOURCE_ASSETS
  if (fs::is_directory(RUMBLE_SOURCE_ASSETS)) return RUMBLE_SOURCE_ASSETS;
#endif
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For /opt/rumble/bin/game this tries /opt/rumble/bin, /opt/rumble and /opt, and stops before
    // the root folder.
    for (fs::path p = exe.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
      if (fs::is_directory(p / "assets")) return (p / "assets").string();
      if (fs::is_directory(p / "share/rumble/assets")) return (p / "share/rumble/assets").string();
    }
  }
  return "assets";
}

bool Resources::IsSafePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.size() > 200) return false;
  size_t start = 0;
  // The `<=` gives a trailing slash one more pass: "Maps/" reaches start 5 with size 5, yields an
  // empty part and is refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
      // would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::string> Resources::FilePath(std::string_view path, std::string_view extension) const {
  if (!IsSafePath(path)) return std::nullopt;
  fs::path p = fs::path(root_) / (std::string(path) + std::string(extension));
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p.string();
}

std::optional<std::string> Resources::LoadText(std::string_view path) const {
  for (const char* ext : {".json", ".txt", ""}) {
    auto file = FilePath(path, ext);
    if (!file) continue;
    std::ifstream in(*file, std::ios::binary);
    if (!in) continue;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  return std::nullopt;
}

std::vector<std::string> Resources::List(std::string_view folder) const {
  std::vector<std::string> names;
  if (!IsSafePath(folder)) return names;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(fs::path(root_) / std::string(folder), ec)) {
    if (entry.is_regular_file()) names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  // Arena.json and Arena.txt both give "Arena"; unique drops only equal neighbours, so the sort
  // has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace rumble

#pragma once
// A fresh folder under the system's temp directory, removed with everything in it when the
// object goes. mkdtemp picks a name no other process holds, so tests running in parallel, and
// several folders in one test, never meet.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace rumble::test {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "rr") {
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
      throw std::system_error(errno, std::generic_category(), "cannot make a temp folder " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() { std::error_code ec; std::filesystem::remove_all(path_, ec); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string str() const { return path_.string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace rumble::test

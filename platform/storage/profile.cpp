/*
 * Builds the folder paths of one profile and replaces files as a whole. The constructor creates
 * the folders, while the path methods only join names and touch no disk. WriteFileAtomically
 * stands apart from the class and works on whichever path it is given.
 */
#include "platform/storage/profile.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/log.h"

namespace fs = std::filesystem;

namespace rumble {

std::string Profile::DefaultDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/rune-rumble";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/rune-rumble";
  return ".rune-rumble";
}

Profile::Profile(std::string dir, Log& log) : dir_(std::move(dir)) {
  std::error_code ec;
  fs::create_directories(fs::path(dir_) / "config", ec);
  fs::create_directories(fs::path(dir_) / "data", ec);
  fs::create_directories(fs::path(dir_) / "keys", ec);
  if (ec) log.Error("Cannot create the profile folder '{}': {}", dir_, ec.message());
  ::chmod((fs::path(dir_) / "keys").c_str(), 0700);
}

std::string Profile::SettingsPath() const { return (fs::path(dir_) / "config" / "settings.json").string(); }
std::string Profile::DataDir() const { return (fs::path(dir_) / "data").string(); }
std::string Profile::KeyDir() const { return (fs::path(dir_) / "keys").string(); }

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
  // Staying in the same folder keeps both names on one file system, which rename needs to swap
  // them in one step.
  const std::string tmp = path + ".tmp";
  // `mode` counts only when this call creates the file, and the umask may narrow it.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const char* p = content.data();
  size_t left = content.size();
  // write may take fewer bytes than asked: if it takes 4096 of 10000, the next pass offers the
  // remaining 5904.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) { ::close(fd); ::unlink(tmp.c_str()); return false; }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushing before the rename keeps `path` from naming a file whose bytes have not reached the
  // disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) { ::unlink(tmp.c_str()); return false; }
  if (::rename(tmp.c_str(), path.c_str()) != 0) { ::unlink(tmp.c_str()); return false; }
  return true;
}

}  // namespace rumble

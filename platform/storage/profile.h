#pragma once
// A player profile: the folders that hold one client's stored settings, its
// persistent data folder and its key store. Several clients on one machine
// use different profiles so they share neither nick name nor login.
#include <string>

namespace rumble {

class Log;

class Profile {
 public:
  // `dir` holds config/ (settings, keys) and data/ (the persistent data folder);
  // both are created when missing.
  Profile(std::string dir, Log& log);
  // $XDG_DATA_HOME/rumble-rune (or ~/.local/share/...) for the default profile.
  static std::string DefaultDir();

  const std::string& dir() const { return dir_; }
  std::string SettingsPath() const;
  // The app's persistent data folder (saved login files live here).
  std::string DataDir() const;
  // The key store: outside the data folder, readable only by the owner.
  std::string KeyDir() const;

 private:
  std::string dir_;
};

// Writes a whole file so a crash leaves either the old or the new content:
// a temporary file beside it, flushed, then renamed over. `mode` applies to the new file.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0644);

}  // namespace rumble

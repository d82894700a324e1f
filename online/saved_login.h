#pragma once
// The last successful login kept on the device: "/data1" in the persistent data folder
// holds the user name as UTF-8, "/data2" the password sealed with libsodium's secretbox
// (XSalsa20-Poly1305) under a key of the key store. The key file lies outside the data
// folder, readable only by its owner, and is made on first use; a "/data2" that does not
// open under it (other key, damaged file) reads as no password.
#include <optional>
#include <string>

namespace rumble {

class Log;

class SavedLogin {
 public:
  static constexpr char kUserFile[] = "/data1";
  static constexpr char kPasswordFile[] = "/data2";
  static constexpr char kKeyFile[] = "/login.key";

  SavedLogin(std::string dataDir, std::string keyDir, Log& log);

  // Both files are there.
  bool Exists() const;
  // At least one of the two files is there.
  bool AnyExists() const;
  // The saved user name; nullopt when the file is missing or unreadable.
  std::optional<std::string> ReadUserName() const;
  // The saved password; nullopt (logged) when it is missing or does not decrypt.
  std::optional<std::string> ReadPassword() const;
  // Writes both files, each replacing its whole content. False (logged) when a write fails.
  bool Save(const std::string& username, const std::string& password);
  // Deletes both files; a missing file is no error.
  void Remove();

  std::string userPath() const { return dataDir_ + kUserFile; }
  std::string passwordPath() const { return dataDir_ + kPasswordFile; }
  std::string keyPath() const { return keyDir_ + kKeyFile; }

 private:
  // The key of the key store; made when missing (or unusable) and `create` is set.
  std::optional<std::string> Key(bool create) const;

  std::string dataDir_;
  std::string keyDir_;
  Log& log_;
};

}  // namespace rumble

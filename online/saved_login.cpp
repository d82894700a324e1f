/*
 * Keeps one login in two files: the user name in plain text and the password sealed under a key
 * held in a separate folder. Save gets or makes the key, seals the password with a fresh nonce and
 * writes both files; ReadPassword checks the layout, fetches the key without making one and opens
 * the box. Both need libsodium started before they touch the key. Failures come back as nullopt or
 * false.
 */
#include "online/saved_login.h"

#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/storage/profile.h"

namespace rumble {

namespace {

constexpr std::string_view kMagic = "RRL1";  // format of "/data2": magic, nonce, sealed box

// An empty file reads as an empty string, not nullopt; binary mode keeps the raw key and box bytes
// unchanged.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

bool SodiumReady() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure; the static keeps the first result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

SavedLogin::SavedLogin(std::string dataDir, std::string keyDir, Log& log)
    : dataDir_(std::move(dataDir)), keyDir_(std::move(keyDir)), log_(log) {}

bool SavedLogin::Exists() const {
  std::error_code ec;
  return std::filesystem::exists(userPath(), ec) && std::filesystem::exists(passwordPath(), ec);
}

bool SavedLogin::AnyExists() const {
  std::error_code ec;
  return std::filesystem::exists(userPath(), ec) || std::filesystem::exists(passwordPath(), ec);
}

std::optional<std::string> SavedLogin::ReadUserName() const { return ReadFile(userPath()); }

std::optional<std::string> SavedLogin::Key(bool create) const {
  if (std::optional<std::string> key = ReadFile(keyPath())) {
    // libsodium reads a fixed 32 bytes from the key pointer, so a file of another length must not
    // get through.
    if (key->size() == crypto_secretbox_KEYBYTES) return key;
    log_.Error("The login key in the key store is damaged");
    if (!create) return std::nullopt;
  } else if (!create) {
    log_.Error("The key store has no login key");
    return std::nullopt;
  }
  // Reached with no key or a damaged one. A password sealed under an earlier key no longer opens,
  // which Save makes up for by sealing anew right after.
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  std::error_code ec;
  std::filesystem::create_directories(keyDir_, ec);
  ::chmod(keyDir_.c_str(), 0700);
  if (!WriteFileAtomically(keyPath(), key, 0600)) {
    log_.Error("Cannot write the login key to the key store");
    return std::nullopt;
  }
  ::chmod(keyPath().c_str(), 0600);
  return key;
}

std::optional<std::string> SavedLogin::ReadPassword() const {
  if (!SodiumReady()) {
    log_.Error("The saved password cannot be read: libsodium did not start");
    return std::nullopt;
  }
  const std::optional<std::string> sealed = ReadFile(passwordPath());
  if (!sealed) return std::nullopt;
  constexpr size_t kHeader = kMagic.size() + crypto_secretbox_NONCEBYTES;
  // The shortest valid file is 4 + 24 + 16 = 44 bytes: magic, nonce and the tag of an empty
  // password. The check also keeps the size subtractions below from wrapping around.
  if (sealed->size() < kHeader + crypto_secretbox_MACBYTES || sealed->compare(0, kMagic.size(), kMagic) != 0) {
    log_.Error("The saved password is not in the expected form");
    return std::nullopt;
  }
  // Reading must not make a key: a new one could not open the existing box.
  const std::optional<std::string> key = Key(false);
  if (!key) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
  const size_t boxSize = sealed->size() - kHeader;
  std::string password(boxSize - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(password.data()), bytes + kHeader, boxSize,
                                 bytes + kMagic.size(), reinterpret_cast<const unsigned char*>(key->data())) != 0) {
    log_.Error("The saved password does not decrypt with the login key");
    return std::nullopt;
  }
  return password;
}

bool SavedLogin::Save(const std::string& username, const std::string& password) {
  if (!SodiumReady()) {
    log_.Error("The login cannot be saved: libsodium did not start");
    return false;
  }
  const std::optional<std::string> key = Key(true);
  if (!key) return false;
  std::string sealed(kMagic);
  std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
  // The key is reused across saves, so each box needs its own nonce; it need not be secret and is
  // stored in front of the box.
  randombytes_buf(nonce.data(), nonce.size());
  sealed += nonce;
  std::string box(password.size() + crypto_secretbox_MACBYTES, '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()),
                        reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                        reinterpret_cast<const unsigned char*>(nonce.data()),
                        reinterpret_cast<const unsigned char*>(key->data()));
  sealed += box;
  std::error_code ec;
  std::filesystem::create_directories(dataDir_, ec);
  const bool wrote = WriteFileAtomically(userPath(), username, 0600) && WriteFileAtomically(passwordPath(), sealed, 0600);
  if (!wrote) log_.Error("Cannot write the saved login to the data folder");
  return wrote;
}

void SavedLogin::Remove() {
  std::error_code ec;
  std::filesystem::remove(userPath(), ec);
  std::filesystem::remove(passwordPath(), ec);
}

}  // namespace rumble

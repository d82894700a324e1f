// A reward token says that the ad server granted a reward: which served video (id), for
// which unit and user, what reward, and when. It is the claim's JSON text signed with the
// server's Ed25519 key (libsodium's combined form), in URL-safe base64 without padding, so
// it travels in a query or a message unchanged and a holder of the public key can check it
// without asking the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rumble::reward {

struct RewardClaim {
  std::string id;
  std::string unit;
  std::string user;
  double rewardAmount = 0;
  std::string rewardType;
  int64_t timeMs = 0;  // when the reward was granted, Unix milliseconds
};

// Largest token taken by Verify; a real one is a few hundred bytes.
constexpr size_t kMaxTokenBytes = 2048;

class RewardSigner {
 public:
  // A fresh secret, as text for storage (hex of the 32-byte seed).
  static std::string NewSecret();
  // The signer for a stored secret; empty when the text is not one.
  static std::optional<RewardSigner> FromSecret(std::string_view secretHex);

  // The public key in standard base64.
  std::string PublicKey() const;
  std::string Sign(const RewardClaim& claim) const;

 private:
  unsigned char publicKey_[32] = {};
  unsigned char secretKey_[64] = {};
};

// The public key from its base64 text; empty when it is not one.
std::optional<std::string> DecodePublicKey(std::string_view base64);
// The claim a token carries when its signature verifies against `publicKey` (32 raw
// bytes); empty for a malformed, tampered or foreign token.
std::optional<RewardClaim> Verify(std::string_view token, std::string_view publicKey);

}  // namespace rumble::reward

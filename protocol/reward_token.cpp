/*
 * Makes and checks signed reward claims with libsodium. A signer is rebuilt from a stored hex
 * seed, writes a claim as JSON text, signs it and encodes signature and text together as base64.
 * Verify walks the same path backwards and parses the JSON only after the signature has held. Keys
 * and tokens share the base64 helpers but use different variants, so encoder and decoder must name
 * the same one.
 */
#include "protocol/reward_token.h"

#include <sodium.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace rumble::reward {
namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string ToBase64(const unsigned char* data, size_t size, int variant) {
  std::string out(sodium_base64_encoded_len(size, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::vector<unsigned char>> FromBase64(std::string_view text, int variant) {
  // Four characters carry three bytes; the extra 3 covers the rounding down, so 6 characters get 7
  // bytes of room for the 4 they hold.
  std::vector<unsigned char> out(text.size() * 3 / 4 + 3);
  size_t size = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at a foreign character without failing, so comparing
  // end with the end of the text is what refuses trailing junk.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end,
                        variant) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string RewardSigner::NewSecret() {
  SodiumReady();
  unsigned char seed[crypto_sign_SEEDBYTES];
  randombytes_buf(seed, sizeof seed);
  std::string hex(sizeof seed * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), seed, sizeof seed);
  hex.pop_back();
  sodium_memzero(seed, sizeof seed);
  return hex;
}

std::optional<RewardSigner> RewardSigner::FromSecret(std::string_view secretHex) {
  if (!SodiumReady()) return std::nullopt;
  unsigned char seed[crypto_sign_SEEDBYTES];
  size_t size = 0;
  const char* end = nullptr;
  // A shorter hex text also decodes without error; the size test keeps a partly filled seed from
  // becoming a key.
  if (sodium_hex2bin(seed, sizeof seed, secretHex.data(), secretHex.size(), nullptr, &size, &end) != 0 ||
      size != sizeof seed || end != secretHex.data() + secretHex.size()) {
    return std::nullopt;
  }
  RewardSigner signer;
  // The same seed gives the same key pair each time, which is why storing the seed alone is
  // enough.
  crypto_sign_seed_keypair(signer.publicKey_, signer.secretKey_, seed);
  sodium_memzero(seed, sizeof seed);
  return signer;
}

std::string RewardSigner::PublicKey() const {
  return ToBase64(publicKey_, sizeof publicKey_, sodium_base64_VARIANT_ORIGINAL);
}

std::string RewardSigner::Sign(const RewardClaim& claim) const {
  // With the replace handler, invalid UTF-8 in a field becomes the replacement character instead
  // of making dump throw.
  const std::string message = nlohmann::json{{"id", claim.id},
                                             {"unit", claim.unit},
                                             {"user", claim.user},
                                             {"rewardAmount", claim.rewardAmount},
                                             {"rewardType", claim.rewardType},
                                             {"time", claim.timeMs}}
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The combined form puts the 64-byte signature before the text: 100 bytes of JSON become 164
  // signed bytes and 219 base64 characters.
  std::vector<unsigned char> signedMessage(message.size() + crypto_sign_BYTES);
  unsigned long long size = 0;
  crypto_sign(signedMessage.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
              message.size(), secretKey_);
  return ToBase64(signedMessage.data(), static_cast<size_t>(size), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> DecodePublicKey(std::string_view base64) {
  auto key = FromBase64(base64, sodium_base64_VARIANT_ORIGINAL);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  return std::string(key->begin(), key->end());
}

std::optional<RewardClaim> Verify(std::string_view token, std::string_view publicKey) {
  // crypto_sign_open takes the key as a bare pointer, so its length has to be checked here.
  if (!SodiumReady() || token.size() > kMaxTokenBytes || publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
    return std::nullopt;
  }
  auto signedMessage = FromBase64(token, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  if (!signedMessage || signedMessage->size() < crypto_sign_BYTES) return std::nullopt;
  std::vector<unsigned char> message(signedMessage->size());
  unsigned long long size = 0;
  if (crypto_sign_open(message.data(), &size, signedMessage->data(), signedMessage->size(),
                       reinterpret_cast<const unsigned char*>(publicKey.data())) != 0) {
    return std::nullopt;
  }
  try {
    // The buffer is as long as the signed message, but only the first size bytes are text; parsing
    // further would hit the unused tail.
    const auto json = nlohmann::json::parse(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(size));
    RewardClaim claim;
    // A missing member or a wrong type throws, and the catch below turns it into an empty result.
    claim.id = json.at("id").get<std::string>();
    claim.unit = json.at("unit").get<std::string>();
    claim.user = json.at("user").get<std::string>();
    claim.rewardAmount = json.at("rewardAmount").get<double>();
    claim.rewardType = json.at("rewardType").get<std::string>();
    claim.timeMs = json.at("time").get<int64_t>();
    return claim;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // signed by the key, yet not a claim: not ours to accept
  }
}

}  // namespace rumble::reward

#pragma once
// The cookie a client asks for before it opens an ENet connection, as SYN cookies do for TCP.
// The server answers a small datagram of ours with a keyed MAC of the asker's address and
// port, keeping nothing; the client then carries it in the 32-bit data field of ENet's
// connect. While many handshakes are half-open the server makes a slot only for a connect
// that carries a cookie it made, so forged connects from addresses that cannot hear the
// answer hold no slot.
//
// Both datagrams begin with a header no ENet host reads (peer id "none" and the compressed
// flag, and none of our hosts has a compressor) and a command byte that is not a connect:
// a host that does not know them drops them unread. The question is longer than the answer,
// so the answer carries no more than what was sent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rumble::protocol {

inline constexpr size_t kCookieQuestionBytes = 24;
inline constexpr size_t kCookieAnswerBytes = 16;
using CookieQuestion = std::array<uint8_t, kCookieQuestionBytes>;
using CookieAnswer = std::array<uint8_t, kCookieAnswerBytes>;

// A question tagged with the asker's nonce, which the answer echoes.
CookieQuestion EncodeCookieQuestion(uint32_t nonce);
// The nonce of a question; nullopt for anything else.
std::optional<uint32_t> ReadCookieQuestion(std::span<const uint8_t> datagram);

CookieAnswer EncodeCookieAnswer(uint32_t nonce, uint32_t cookie);
struct CookieAnswerFields {
  uint32_t nonce = 0;
  uint32_t cookie = 0;
};
// The fields of an answer; nullopt for anything else.
std::optional<CookieAnswerFields> ReadCookieAnswer(std::span<const uint8_t> datagram);

// What a datagram that asks ENet for a new connection carries in its data field: nullopt
// when the datagram is not such a connect (or is cut short). An older client sends 0.
std::optional<uint32_t> ConnectData(std::span<const uint8_t> datagram);
// A connect as ENet's first datagram carries it (connect id, data field), for tools and tests
// that speak as a client without an ENet host of their own.
std::vector<uint8_t> BareConnect(uint32_t connectId, uint32_t data);

}  // namespace rumble::protocol

/*
 * Builds and reads the two fixed-size cookie datagrams, and does the same for the raw bytes of an
 * ENet connect. A question carries a nonce; an answer carries a nonce and the cookie, which the
 * client then puts in the connect's data field, where ConnectData finds it. The readers check
 * length and kind before they touch a field and return nullopt on a mismatch. Numbers travel high
 * byte first. No cookie is made or verified here.
 */
#include "protocol/connect_cookie.h"

#include "protocol/messages.h"

#include <enet/enet.h>
#include <enet/protocol.h>

#include <algorithm>
#include <cstddef>

namespace rumble::protocol {
namespace {

// FF FF: peer id "none", sent time and compressed flags; then our tag, a zero where ENet
// would read its first command, and the kind.
constexpr uint8_t kTag[] = {0xFF, 0xFF, 'R', 'C', 0x00};
// Index 5, right after the five tag bytes; bytes 6 and 7 stay zero.
constexpr size_t kKindAt = sizeof kTag;
constexpr uint8_t kQuestion = '?';
constexpr uint8_t kAnswer = '!';
constexpr size_t kNonceAt = 8;
constexpr size_t kCookieAt = 12;

void Put32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* at) {
  // Widened to 32 bits before the shift, since a byte of 0x80 or more moved up 24 places as an int
  // would reach the sign bit.
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

template <size_t N>
std::array<uint8_t, N> Tagged(uint8_t kind, uint32_t nonce) {
  // Zero-filled, so bytes not written below, such as 12 to 23 of a question, go out as 0.
  std::array<uint8_t, N> d{};
  std::copy(std::begin(kTag), std::end(kTag), d.begin());
  d[kKindAt] = kind;
  Put32(d.data() + kNonceAt, nonce);
  return d;
}

bool IsTagged(std::span<const uint8_t> d, size_t size, uint8_t kind) {
  // The size test comes first, so neither the tag compare nor the read of the kind can pass the
  // end of a short datagram.
  return d.size() == size && std::equal(std::begin(kTag), std::end(kTag), d.begin()) && d[kKindAt] == kind;
}

}  // namespace

CookieQuestion EncodeCookieQuestion(uint32_t nonce) { return Tagged<kCookieQuestionBytes>(kQuestion, nonce); }

std::optional<uint32_t> ReadCookieQuestion(std::span<const uint8_t> datagram) {
  if (!IsTagged(datagram, kCookieQuestionBytes, kQuestion)) return std::nullopt;
  return Get32(datagram.data() + kNonceAt);
}

CookieAnswer EncodeCookieAnswer(uint32_t nonce, uint32_t cookie) {
  auto d = Tagged<kCookieAnswerBytes>(kAnswer, nonce);
  Put32(d.data() + kCookieAt, cookie);
  return d;
}

std::optional<CookieAnswerFields> ReadCookieAnswer(std::span<const uint8_t> datagram) {
  if (!IsTagged(datagram, kCookieAnswerBytes, kAnswer)) return std::nullopt;
  return CookieAnswerFields{Get32(datagram.data() + kNonceAt), Get32(datagram.data() + kCookieAt)};
}

std::optional<uint32_t> ConnectData(std::span<const uint8_t> datagram) {
  if (datagram.size() < 2) return std::nullopt;
  const uint16_t word = static_cast<uint16_t>((datagram[0] << 8) | datagram[1]);
  // The low 12 bits are the peer id and the bits above it flags and session: 0x8FFF is peer id
  // "none" with a sent time.
  const uint16_t peerId = word & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
  if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID || (word & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)) return std::nullopt;
  // Our hosts use no checksum, so the connect follows the header at once.
  const size_t header = (word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
  if (datagram.size() < header + sizeof(ENetProtocolConnect)) return std::nullopt;
  if ((datagram[header] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return std::nullopt;
  return Get32(datagram.data() + header + offsetof(ENetProtocolConnect, data));
}

std::vector<uint8_t> BareConnect(uint32_t connectId, uint32_t data) {
  // Packed, so no padding parts the two: 4 + 48 = 52 bytes, laid out as on the wire.
  struct {
    ENetProtocolHeader header;
    ENetProtocolConnect connect;
  } ENET_PACKED d{};
  // The sent-time flag makes ConnectData skip a 4-byte header, so it reads back the same data
  // value.
  d.header.peerID = ENET_HOST_TO_NET_16(uint16_t{ENET_PROTOCOL_MAXIMUM_PEER_ID} | uint16_t{ENET_PROTOCOL_HEADER_FLAG_SENT_TIME});
  d.header.sentTime = ENET_HOST_TO_NET_16(1);
  ENetProtocolConnect& c = d.connect;
  c.header.command = uint8_t{ENET_PROTOCOL_COMMAND_CONNECT} | uint8_t{ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE};
  c.header.channelID = 0xFF;
  c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
  c.incomingSessionID = 0xFF;
  c.outgoingSessionID = 0xFF;
  c.mtu = ENET_HOST_TO_NET_32(1392);
  c.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
  c.channelCount = ENET_HOST_TO_NET_32(kChannelCount);
  c.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
  c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
  c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
  c.connectID = ENET_HOST_TO_NET_32(connectId);
  c.data = ENET_HOST_TO_NET_32(data);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&d);
  return {bytes, bytes + sizeof d};
}

}  // namespace rumble::protocol

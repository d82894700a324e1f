#pragma once
// What the proxy reads of an ENet datagram it carries: the sends inside it, with their
// channel, kind and payload, so that it can tell whose state goes where. Read only, and only
// as far as it is well formed: a datagram it cannot read is carried all the same.
#include <cstdint>
#include <span>
#include <vector>

namespace rumble::netem {

struct EnetSend {
  uint8_t channel = 0;
  bool reliable = false;
  uint16_t reliableSequence = 0;   // of the send, or of a fragmented packet's first piece
  bool fragment = false;           // one piece of a larger packet: the payload is not whole
  std::span<const uint8_t> payload;
};

std::vector<EnetSend> EnetSends(std::span<const uint8_t> datagram);

}  // namespace rumble::netem

/*
 * Steps through a datagram command by command and collects the sends among them. The header's
 * flags give the offset of the first command, and a command's fixed size plus its payload length
 * gives the offset of the next. The walk ends at the first command that does not fit, keeping the
 * sends found before it.
 */
#include "tools/netem/enet_datagram.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <enet/protocol.h>

namespace rumble::netem {

std::vector<EnetSend> EnetSends(std::span<const uint8_t> datagram) {
  std::vector<EnetSend> out;
  const uint8_t* data = datagram.data();
  const size_t size = datagram.size();
  if (size < 2) return out;
  const uint16_t peerId = ntohs(reinterpret_cast<const ENetProtocolHeader*>(data)->peerID);
  if (peerId & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return out;
  // The sent time is on the wire only when its flag is set, so the commands begin at byte 4 with
  // it and at byte 2 without.
  size_t at = (peerId & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
  while (at + sizeof(ENetProtocolCommandHeader) <= size) {
    const auto* c = reinterpret_cast<const ENetProtocol*>(data + at);
    const size_t length = enet_protocol_command_size(c->header.command);
    if (length == 0 || at + length > size) break;
    EnetSend send;
    send.channel = c->header.channelID;
    send.reliableSequence = ntohs(c->header.reliableSequenceNumber);
    size_t payload = 0;
    bool isSend = true;
    switch (c->header.command & ENET_PROTOCOL_COMMAND_MASK) {
      case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        payload = ntohs(c->sendReliable.dataLength);
        send.reliable = true;
        break;
      case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        payload = ntohs(c->sendFragment.dataLength);
        send.reliable = send.fragment = true;
        // Every piece of a packet names the same start sequence, which ties the pieces together.
        send.reliableSequence = ntohs(c->sendFragment.startSequenceNumber);
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
        payload = ntohs(c->sendFragment.dataLength);
        send.fragment = true;
        break;
      case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: payload = ntohs(c->sendUnreliable.dataLength); break;
      case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: payload = ntohs(c->sendUnsequenced.dataLength); break;
      // Other commands are not reported but still have to be stepped over to reach the sends
      // behind them.
      default: isSend = false; break;
    }
    if (at + length + payload > size) break;
    if (isSend) {
      // A view into the caller's bytes, valid only as long as they are.
      send.payload = datagram.subspan(at + length, payload);
      out.push_back(send);
    }
    at += length + payload;
  }
  return out;
}

}  // namespace rumble::netem

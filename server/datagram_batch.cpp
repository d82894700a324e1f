#include "server/datagram_batch.h"

#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace rumble::server {
namespace {

thread_local DatagramBatch* gActive = nullptr;

size_t TotalBytes(const iovec* parts, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += parts[i].iov_len;
  return total;
}

// One datagram now, with ENet's contract: bytes sent, 0 if the kernel would block, -1 on error.
int SendNow(int socket, const sockaddr_in* to, const iovec* parts, size_t count) {
  msghdr header{};
  header.msg_name = const_cast<sockaddr_in*>(to);
  header.msg_namelen = to ? sizeof *to : 0;
  header.msg_iov = const_cast<iovec*>(parts);
  header.msg_iovlen = count;
  const ssize_t sent = sendmsg(socket, &header, MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<int>(sent);
  return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
}

}  // namespace

struct DatagramBatch::Slots {
  std::array<std::array<uint8_t, kSlotBytes>, kCapacity> bytes;
  std::array<iovec, kCapacity> parts;
  std::array<sockaddr_in, kCapacity> to;
  std::array<mmsghdr, kCapacity> headers;
};

DatagramBatch::DatagramBatch(int socket) : socket_(socket), slots_(std::make_unique<Slots>()) {}

DatagramBatch::~DatagramBatch() = default;

DatagramBatch* DatagramBatch::Active() { return gActive; }

DatagramBatch::Scope::Scope(DatagramBatch& batch) : previous_(gActive) { gActive = &batch; }

DatagramBatch::Scope::~Scope() {
  gActive->Flush();
  gActive = previous_;
}

int DatagramBatch::Take(const sockaddr_in& to, const iovec* parts, size_t partCount) {
  const size_t total = TotalBytes(parts, partCount);
  if (total > kSlotBytes) {
    Flush();  // keeps the order of this socket's datagrams
    ++systemCalls_;
    ++datagrams_;
    return SendNow(socket_, &to, parts, partCount);
  }
  Slots& s = *slots_;
  uint8_t* out = s.bytes[used_].data();
  for (size_t i = 0; i < partCount; ++i) {
    std::memcpy(out, parts[i].iov_base, parts[i].iov_len);
    out += parts[i].iov_len;
  }
  s.parts[used_] = {s.bytes[used_].data(), total};
  s.to[used_] = to;
  mmsghdr& h = s.headers[used_];
  h = {};
  h.msg_hdr.msg_name = &s.to[used_];
  h.msg_hdr.msg_namelen = sizeof(sockaddr_in);
  h.msg_hdr.msg_iov = &s.parts[used_];
  h.msg_hdr.msg_iovlen = 1;
  if (++used_ == kCapacity) Flush();
  return static_cast<int>(total);
}

void DatagramBatch::Flush() {
  size_t sent = 0;
  while (sent < used_) {
    const int n = sendmmsg(socket_, slots_->headers.data() + sent, static_cast<unsigned>(used_ - sent), MSG_NOSIGNAL);
    ++systemCalls_;
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer or an unreachable address: these datagrams are lost, as on the wire.
    refused_ += used_ - sent;
    break;
  }
  datagrams_ += used_;
  used_ = 0;
}

}  // namespace rumble::server

// ENet's own function, replaced for the whole program (ENet calls it through its symbol
// table): datagrams of a socket with an active batch are gathered, all others sent at once.
extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                size_t bufferCount) {
  // On POSIX systems ENet lays its buffers out as iovecs, to hand them straight to the kernel.
  static_assert(sizeof(ENetBuffer) == sizeof(iovec) && offsetof(ENetBuffer, data) == offsetof(iovec, iov_base) &&
                offsetof(ENetBuffer, dataLength) == offsetof(iovec, iov_len));
  const auto* parts = reinterpret_cast<const iovec*>(buffers);
  sockaddr_in to{};
  if (address) {
    to.sin_family = AF_INET;
    to.sin_port = htons(address->port);
    to.sin_addr.s_addr = address->host;  // ENet keeps the host in network order
  }
  using rumble::server::DatagramBatch;
  if (DatagramBatch* batch = DatagramBatch::Active(); batch && address && batch->Socket() == socket)
    return batch->Take(to, parts, bufferCount);
  return rumble::server::SendNow(socket, address ? &to : nullptr, parts, bufferCount);
}

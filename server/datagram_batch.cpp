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

void ToEnet(const sockaddr_in& from, ENetAddress* address) {
  if (!address) return;
  address->host = from.sin_addr.s_addr;  // ENet keeps the host in network order
  address->port = ntohs(from.sin_port);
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

// One datagram now, with ENet's contract: its length, 0 if none is waiting, -1 on error
// (a datagram cut short by the buffer counts as an error, as in ENet).
int ReceiveNow(int socket, ENetAddress* address, const iovec* parts, size_t count) {
  sockaddr_in from{};
  msghdr header{};
  header.msg_name = &from;
  header.msg_namelen = sizeof from;
  header.msg_iov = const_cast<iovec*>(parts);
  header.msg_iovlen = count;
  const ssize_t n = recvmsg(socket, &header, MSG_NOSIGNAL);
  if (n < 0) return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
  if (header.msg_flags & MSG_TRUNC) return -1;
  ToEnet(from, address);
  return static_cast<int>(n);
}

}  // namespace

struct DatagramBatch::Slots {
  std::array<std::array<uint8_t, kSlotBytes>, kCapacity> bytes;
  std::array<iovec, kCapacity> parts;
  std::array<sockaddr_in, kCapacity> peers;
  std::array<mmsghdr, kCapacity> headers;

  // Points header i at slot i and its address, for `length` bytes.
  void Aim(size_t i, size_t length) {
    parts[i] = {bytes[i].data(), length};
    headers[i] = {};
    headers[i].msg_hdr.msg_name = &peers[i];
    headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
};

DatagramBatch::DatagramBatch(int socket)
    : socket_(socket), out_(std::make_unique<Slots>()), in_(std::make_unique<Slots>()) {
  for (size_t i = 0; i < kCapacity; ++i) in_->Aim(i, kSlotBytes);
}

DatagramBatch::~DatagramBatch() = default;

DatagramBatch* DatagramBatch::Active() { return gActive; }

DatagramBatch::Scope::Scope(DatagramBatch& batch) : previous_(gActive) {
  gActive = &batch;
  batch.drained_ = false;
}

DatagramBatch::Scope::~Scope() {
  gActive->Flush();
  gActive = previous_;
}

int DatagramBatch::Take(const sockaddr_in& to, const iovec* parts, size_t partCount) {
  const size_t total = TotalBytes(parts, partCount);
  if (total > kSlotBytes) {
    Flush();  // keeps the order of this socket's datagrams
    ++sendCalls_;
    ++datagramsOut_;
    return SendNow(socket_, &to, parts, partCount);
  }
  uint8_t* out = out_->bytes[used_].data();
  for (size_t i = 0; i < partCount; ++i) {
    std::memcpy(out, parts[i].iov_base, parts[i].iov_len);
    out += parts[i].iov_len;
  }
  out_->Aim(used_, total);
  out_->peers[used_] = to;
  if (++used_ == kCapacity) Flush();
  return static_cast<int>(total);
}

void DatagramBatch::Flush() {
  size_t sent = 0;
  while (sent < used_) {
    const int n = sendmmsg(socket_, out_->headers.data() + sent, static_cast<unsigned>(used_ - sent), MSG_NOSIGNAL);
    ++sendCalls_;
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer or an unreachable address: these datagrams are lost, as on the wire.
    refused_ += used_ - sent;
    break;
  }
  datagramsOut_ += used_;
  used_ = 0;
}

bool DatagramBatch::ReadAhead() {
  // The kernel wrote only into the headers of the datagrams it gave: a quiet socket's read
  // sets one slot again, not all of them.
  for (size_t i = 0; i < received_; ++i) in_->Aim(i, kSlotBytes);
  int n;
  do {
    n = recvmmsg(socket_, in_->headers.data(), kCapacity, MSG_DONTWAIT, nullptr);
    ++receiveCalls_;
  } while (n < 0 && errno == EINTR);
  head_ = 0;
  received_ = n > 0 ? static_cast<size_t>(n) : 0;
  drained_ = received_ < kCapacity;
  return n >= 0 || errno == EWOULDBLOCK || errno == EAGAIN;
}

int DatagramBatch::Next(ENetAddress* from, const iovec* parts, size_t partCount) {
  const size_t room = TotalBytes(parts, partCount);
  for (;;) {
    if (Drained()) return 0;
    if (!HasReceived() && !ReadAhead()) return -1;
    if (!HasReceived()) return 0;
    const mmsghdr& h = in_->headers[head_];
    const size_t length = h.msg_len;
    const bool cut = (h.msg_hdr.msg_flags & MSG_TRUNC) != 0 || length > room;
    const size_t slot = head_++;
    if (cut) {
      ++oversized_;
      continue;
    }
    const uint8_t* in = in_->bytes[slot].data();
    for (size_t i = 0, left = length; i < partCount && left > 0; ++i) {
      const size_t n = std::min(left, parts[i].iov_len);
      std::memcpy(parts[i].iov_base, in, n);
      in += n;
      left -= n;
    }
    ToEnet(in_->peers[slot], from);
    ++datagramsIn_;
    return static_cast<int>(length);
  }
}

}  // namespace rumble::server

namespace {

// On POSIX systems ENet lays its buffers out as iovecs, to hand them straight to the kernel.
static_assert(sizeof(ENetBuffer) == sizeof(iovec) && offsetof(ENetBuffer, data) == offsetof(iovec, iov_base) &&
              offsetof(ENetBuffer, dataLength) == offsetof(iovec, iov_len));

rumble::server::DatagramBatch* BatchOf(ENetSocket socket) {
  auto* batch = rumble::server::DatagramBatch::Active();
  return batch && batch->Socket() == socket ? batch : nullptr;
}

}  // namespace

// ENet's own socket functions, replaced for the whole program (ENet calls them through its
// symbol table): a socket with an active batch goes through it, every other one as before.
extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                size_t bufferCount) {
  const auto* parts = reinterpret_cast<const iovec*>(buffers);
  sockaddr_in to{};
  if (address) {
    to.sin_family = AF_INET;
    to.sin_port = htons(address->port);
    to.sin_addr.s_addr = address->host;
  }
  if (auto* batch = BatchOf(socket); batch && address) return batch->Take(to, parts, bufferCount);
  return rumble::server::SendNow(socket, address ? &to : nullptr, parts, bufferCount);
}

extern "C" int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  const auto* parts = reinterpret_cast<const iovec*>(buffers);
  if (auto* batch = BatchOf(socket)) return batch->Next(address, parts, bufferCount);
  return rumble::server::ReceiveNow(socket, address, parts, bufferCount);
}

#pragma once
// Many datagrams per system call, for a host that trades a datagram with each of thousands of
// clients per round. ENet hands every datagram to the kernel on its own (enet_socket_send and
// enet_socket_receive); this file provides those two functions for the whole program. While a
// DatagramBatch is active on a thread, its socket's sends are copied aside and go out together
// with sendmmsg at Flush, and its receives are read ahead with recvmmsg. Every other socket (a
// game client's in the same program, say) is served one datagram at a time, as ENet does.

#include <cstddef>
#include <cstdint>
#include <memory>

struct iovec;
struct sockaddr_in;
typedef struct _ENetAddress ENetAddress;

namespace rumble::server {

class DatagramBatch {
 public:
  static constexpr size_t kCapacity = 64;     // datagrams per system call, each way
  static constexpr size_t kSlotBytes = 4096;  // ENet's largest MTU

  explicit DatagramBatch(int socket);
  ~DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Batches this socket's traffic on the calling thread while the scope lives; sends what is
  // gathered when it ends.
  class Scope {
   public:
    // A scope is one round: the socket is read again until a read leaves it empty.
    explicit Scope(DatagramBatch& batch);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DatagramBatch* previous_;
  };

  // Takes one datagram: copied into the batch, or sent at once when it does not fit a slot.
  // Returns the bytes taken, 0 when the kernel would block, -1 on error (ENet's contract).
  int Take(const sockaddr_in& to, const iovec* parts, size_t partCount);
  // Sends everything gathered.
  void Flush();

  // Hands out the next datagram read ahead, reading more when none is left: its length, 0
  // when nothing is waiting, -1 on error (ENet's contract). A datagram larger than a slot or
  // than the caller's buffer is junk from outside and skipped.
  int Next(ENetAddress* from, const iovec* parts, size_t partCount);
  // Datagrams read ahead and not handed out yet: the socket may look empty while these wait.
  bool HasReceived() const { return head_ < received_; }
  // The last read of this scope found fewer datagrams than it had room for, so the socket
  // was empty then: the scope reads no more (nor asks whether it could), and what arrives
  // meanwhile wakes the next round at once. On a quiet socket that saves two system calls
  // of the three or so a round would otherwise make for one datagram.
  bool Drained() const { return drained_ && !HasReceived(); }

  int Socket() const { return socket_; }
  uint64_t DatagramsOut() const { return datagramsOut_; }
  uint64_t SendCalls() const { return sendCalls_; }
  // Datagrams the kernel refused at Flush; like any lost datagram, ENet resends what is reliable.
  uint64_t Refused() const { return refused_; }
  uint64_t DatagramsIn() const { return datagramsIn_; }
  uint64_t ReceiveCalls() const { return receiveCalls_; }
  uint64_t Oversized() const { return oversized_; }

  // The batch active on this thread, if any.
  static DatagramBatch* Active();

 private:
  struct Slots;
  bool ReadAhead();

  int socket_;
  std::unique_ptr<Slots> out_;
  std::unique_ptr<Slots> in_;
  size_t used_ = 0;      // gathered sends
  size_t head_ = 0;      // next read-ahead datagram to hand out
  size_t received_ = 0;  // read-ahead datagrams in the slots
  bool drained_ = false;
  uint64_t datagramsOut_ = 0;
  uint64_t sendCalls_ = 0;
  uint64_t refused_ = 0;
  uint64_t datagramsIn_ = 0;
  uint64_t receiveCalls_ = 0;
  uint64_t oversized_ = 0;
};

}  // namespace rumble::server

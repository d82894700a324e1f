#pragma once
// Many datagrams per system call for a host that sends one datagram to each of thousands of
// clients per round. ENet hands every datagram to the kernel on its own (enet_socket_send);
// this file provides that function for the whole program, and while a DatagramBatch is
// active on a thread, the datagrams of its socket are copied aside and go out together with
// sendmmsg at Flush. Every other socket (a game client's, say) is sent at once, as ENet does.

#include <cstddef>
#include <cstdint>
#include <memory>

struct iovec;
struct sockaddr_in;

namespace rumble::server {

class DatagramBatch {
 public:
  static constexpr size_t kCapacity = 64;  // datagrams per system call
  static constexpr size_t kSlotBytes = 4096;  // ENet's largest MTU

  explicit DatagramBatch(int socket);
  ~DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Gathers this socket's sends made on the calling thread while the scope lives; flushes
  // when it ends.
  class Scope {
   public:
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

  int Socket() const { return socket_; }
  uint64_t SystemCalls() const { return systemCalls_; }
  uint64_t Datagrams() const { return datagrams_; }
  // Datagrams the kernel refused at Flush; like any lost datagram, ENet resends what is reliable.
  uint64_t Refused() const { return refused_; }

  // The batch gathering on this thread, if any.
  static DatagramBatch* Active();

 private:
  struct Slots;
  int socket_;
  std::unique_ptr<Slots> slots_;
  size_t used_ = 0;
  uint64_t systemCalls_ = 0;
  uint64_t datagrams_ = 0;
  uint64_t refused_ = 0;
};

}  // namespace rumble::server

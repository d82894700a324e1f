/*
 * Serves HTTP connections under limits on head size, header count, request time, threads and
 * connections per address, with httplib parsing and routing the requests. A pool thread takes an
 * accepted socket through process_and_close_socket: admission by address, a TLS handshake if
 * configured, then Serve, which runs requests one after another over a Stream. The Stream counts
 * head bytes as they are read and holds waiting to the deadline set by Begin, so Begin has to come
 * before each request and before the handshake. Exchange runs the same Serve loop over bytes in
 * memory.
 */
#include "backend/http_serving.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

namespace rumble::backend {
namespace {

// Seconds on the steady clock, so a change of the system time cannot move a deadline.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Set while a request is handled, so that a check refusing it can end its connection.
thread_local bool closeAfterReply = false;

// Builds a whole reply by hand for refusals that are sent without httplib's response handling.
// Content-Length comes from the body, so the two cannot disagree.
std::string Response(int status, const char* reason, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

// Request threads started when a connection finds none idle, up to a cap; beyond it the
// connections wait their turn. Threads stay once started: a burst leaves them idle, not gone.
class GrowingPool final : public httplib::TaskQueue {
 public:
  // At least one thread is allowed even when the limit is 0, as otherwise queued jobs would never
  // run.
  explicit GrowingPool(size_t maxThreads) : max_(std::max<size_t>(1, maxThreads)) {}
  ~GrowingPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    // A new thread needs no wake-up: Work looks at the queue before it sleeps. At the cap with no
    // one idle, the job stays queued until a worker finishes its current one.
    if (idle_ == 0 && threads_.size() < max_) {
      threads_.emplace_back([this] { Work(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      // The lock is released before the joins because the workers need it to see stopping_ and
      // return. A second call, such as the destructor's after an explicit shutdown, returns at
      // once.
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // A thread counts as idle from here until it wakes with the lock held. Because the lock is
      // held throughout, enqueue sees the raised count only while the thread really waits.
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, and nothing left to serve
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // Jobs run without the lock, so a long request does not keep others from being queued or
      // taken.
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

// Counts each event but logs at most one line in 5 seconds. After a line at second 100, events at
// 101 and 103 are only counted, and one at 105 writes a line saying 3. Held events are reported by
// the next event after the pause, not by a timer.
void RefusalCounter::Count() {
  ++total_;
  std::lock_guard lock(mutex_);
  ++sinceLine_;
  const double now = Now();
  if (now - lastLine_ < 5.0) return;
  spdlog::warn("backend: {} {} ({} in all)", sinceLine_, what_, total_.load());
  lastLine_ = now;
  sinceLine_ = 0;
}

// A request stream that counts the bytes and lines of each request head as httplib reads
// them (it reads a head one byte at a time) and refuses a head over the caps with 431 (or
// 414 for a request line alone), after which reads fail and writes are swallowed.
class GuardedServer::Stream : public httplib::Stream {
 public:
  explicit Stream(const HttpLimits& limits) : limits_(limits) {}

  // A new request starts: its head is counted afresh, and it must be done by the deadline.
  void Begin(double deadline) {
    // Bytes already in the buffer are kept, since they may be the start of this request, sent
    // along with the previous one. The refused and expired marks are kept as well; Serve ends the
    // connection on either.
    deadline_ = deadline;
    inHead_ = true;
    headBytes_ = 0;
    lines_ = 0;
    lineBytes_ = 0;
  }
  bool Refused() const { return refused_; }
  bool Expired() const { return expired_; }
  // Counts bytes held here and bytes the subclass holds, neither of which a poll on the socket
  // would show.
  bool HasBuffered() const { return pos_ < len_ || Pending(); }

  bool is_readable() const override { return HasBuffered() || WaitFor(false); }
  bool is_writable() const override { return !refused_ && WaitFor(true); }

  ssize_t read(char* ptr, size_t size) override {
    if (refused_ || size == 0) return -1;
    // Refills only when the buffer is used up. The end of the input (0) and a failure both reach
    // httplib as -1.
    if (pos_ == len_) {
      const ssize_t n = Fill(buffer_, sizeof buffer_);
      if (n <= 0) return -1;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, len_ - pos_);
    // May shorten the read to the end of the head, so that body bytes are handed over by a later,
    // uncounted read.
    if (inHead_) n = CountHead(n);
    if (refused_) return -1;
    std::copy_n(buffer_ + pos_, n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (refused_) return static_cast<ssize_t>(size);  // the refusal has been written instead
    size_t done = 0;
    while (done < size) {
      const ssize_t n = Send(ptr + done, size - done);
      // Reports the bytes that did go out before a failure, and -1 only when there were none.
      if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

 protected:
  // Reads more bytes by the deadline: the count, or 0/-1 at the end or on failure.
  virtual ssize_t Fill(char* into, size_t size) = 0;
  virtual ssize_t Send(const char* bytes, size_t size) = 0;
  virtual bool Pending() const { return false; }
  // Waits until the connection can be read (or written) without blocking, by the deadline.
  virtual bool WaitFor(bool write) const = 0;

  double deadline_ = 0;
  // Mutable because the const waits, reached through is_readable and is_writable, have to record
  // that the deadline passed.
  mutable bool expired_ = false;

 private:
  // Takes up to n waiting bytes into the head's count; stops at the end of the head, so the
  // body is not counted. Returns how many of them belong to the head.
  size_t CountHead(size_t n) {
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the first newline makes lines_ 1, the second makes
    // it 2, and the third follows an empty line, which ends the head. Carriage returns count as
    // bytes but do not make a line non-empty. Blank lines ahead of the request line do not end the
    // head, though their bytes count.
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer_[pos_ + i];
      ++headBytes_;
      if (c == '\n') {
        const bool blank = lineBytes_ == 0;
        lineBytes_ = 0;
        if (blank && lines_ > 0) {
          inHead_ = false;
          return i + 1;
        }
        if (!blank) ++lines_;
      } else if (c != '\r') {
        ++lineBytes_;
      }
      // The extra 1 is the request line: with maxHeaders at 2, three lines pass and the fourth is
      // refused. With lines_ still 0 the request line itself is too long, hence 414.
      if (headBytes_ > limits_.maxHeadBytes || lines_ > limits_.maxHeaders + 1) {
        Refuse(lines_ == 0 ? 414 : 431);
        return 0;
      }
    }
    return n;
  }

  void Refuse(int status) {
    const std::string reply = status == 414 ? Response(414, "URI Too Long", "the request line is too long")
                                            : Response(431, "Request Header Fields Too Large",
                                                       "the request headers are too large or too many");
    // Uses Send directly and sets refused_ only afterwards, because from then on write() drops
    // what it is given, including any reply httplib makes for the failed read.
    for (size_t done = 0; done < reply.size();) {
      const ssize_t n = Send(reply.data() + done, reply.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    refused_ = true;
  }

  // A reference, so the limits must outlive the stream.
  const HttpLimits& limits_;
  char buffer_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool inHead_ = true;
  bool refused_ = false;
  size_t headBytes_ = 0;
  size_t lines_ = 0;
  size_t lineBytes_ = 0;
};

namespace {

// A connection's socket (non-blocking), with TLS when an SSL object is given.
class SocketStream final : public GuardedServer::Stream {
 public:
  SocketStream(const HttpLimits& limits, int sock, SSL* ssl) : Stream(limits), sock_(sock), ssl_(ssl) {}

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return sock_; }

  // The TLS handshake, by the deadline.
  bool Accept() {
    // The socket does not block, so the handshake proceeds in steps, each waiting for the
    // direction TLS asks for. Begin must have set a deadline first; the initial 0 would count as
    // already passed.
    for (;;) {
      const int r = SSL_accept(ssl_);
      if (r == 1) return true;
      const int e = SSL_get_error(ssl_, r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
      if (!WaitFor(e == SSL_ERROR_WANT_WRITE)) return false;
    }
  }

 protected:
  ssize_t Fill(char* into, size_t size) override { return Transfer(false, into, size); }
  ssize_t Send(const char* bytes, size_t size) override { return Transfer(true, const_cast<char*>(bytes), size); }

  // Decrypted bytes inside the SSL object are invisible to poll, so they are asked for here.
  bool Pending() const override { return ssl_ != nullptr && SSL_pending(ssl_) > 0; }

  bool WaitFor(bool write) const override {
    for (;;) {
      const double left = deadline_ - Now();
      if (left <= 0) {
        expired_ = true;
        return false;
      }
      pollfd fd{sock_, static_cast<short>(write ? POLLOUT : POLLIN), 0};
      // Rounded up so that a last 0.4 ms waits 1 ms instead of spinning with a timeout of 0. A
      // timeout or a signal goes round the loop, which works out the remaining time again.
      const int r = ::poll(&fd, 1, static_cast<int>(std::ceil(left * 1000)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

 private:
  // One read or write, waiting (by the deadline) while the socket or TLS would block.
  ssize_t Transfer(bool write, char* data, size_t size) {
    for (;;) {
      bool wantWrite = write;
      if (ssl_) {
        // OpenSSL takes an int length; a larger write goes out in several rounds of the caller's
        // loop.
        const int n = static_cast<int>(std::min<size_t>(size, INT32_MAX));
        const int r = write ? SSL_write(ssl_, data, n) : SSL_read(ssl_, data, n);
        if (r > 0) return r;
        const int e = SSL_get_error(ssl_, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return -1;
        // TLS may need to write in order to read, or the reverse, so the wait follows its request
        // and not the caller's direction. The retry passes the same data and length, as OpenSSL
        // expects after an unfinished write.
        wantWrite = e == SSL_ERROR_WANT_WRITE;
      } else {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. A recv of 0 is the peer's end and is returned as it is.
        const ssize_t r = write ? ::send(sock_, data, size, MSG_NOSIGNAL) : ::recv(sock_, data, size, 0);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      }
      if (!WaitFor(wantWrite)) return -1;
    }
  }

  void Address(bool remote, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t size = sizeof addr;
    const int r = remote ? getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &size)
                         : getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &size);
    // On failure the caller gets an empty address and port -1, not values left from before.
    ip.clear();
    port = -1;
    if (r != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }

  int sock_;
  SSL* ssl_;
};

// Bytes in memory: the request to read, and what is written back.
class MemoryStream final : public GuardedServer::Stream {
 public:
  MemoryStream(const HttpLimits& limits, std::string_view in, std::string address)
      : Stream(limits), in_(in), address_(std::move(address)) {}

  const std::string& Out() const { return out_; }
  // The request bytes are used up only when both the view and the buffer are empty; Fill moves up
  // to 4096 bytes ahead of what has been parsed.
  bool AtEnd() const { return in_.empty() && !HasBuffered(); }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address_;
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8080;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 protected:
  ssize_t Fill(char* into, size_t size) override {
    const size_t n = std::min(size, in_.size());
    std::copy_n(in_.data(), n, into);
    in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t Send(const char* bytes, size_t size) override {
    out_.append(bytes, size);
    return static_cast<ssize_t>(size);
  }
  // Memory never blocks, so no deadline is checked and these streams do not expire. Reading is
  // possible while input is left.
  bool WaitFor(bool write) const override { return write || !in_.empty(); }

 private:
  std::string_view in_;
  std::string address_;
  std::string out_;
};

// Sockets accepted by httplib block; ours wait with poll against the request's deadline.
void SetNonBlocking(int sock) {
  const int flags = fcntl(sock, F_GETFL, 0);
  if (flags >= 0) fcntl(sock, F_SETFL, flags | O_NONBLOCK);
}

// Waits for the next request on an idle connection. It is separate from the stream's WaitFor so
// that a quiet client running out of keep-alive time is not marked as an expired request.
bool WaitReadable(int sock, double seconds) {
  pollfd fd{sock, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&fd, 1, static_cast<int>(seconds * 1000));
    if (r >= 0 || errno != EINTR) return r > 0;
  }
}

}  // namespace

// Takes over the TLS context, which the destructor frees; null means plain HTTP. The pool made by
// the factory belongs to httplib.
GuardedServer::GuardedServer(const HttpLimits& limits, SSL_CTX* tls) : limits_(limits), tls_(tls) {
  const size_t threads = limits_.maxThreads;
  new_task_queue = [threads] { return new GrowingPool(threads); };
}

GuardedServer::~GuardedServer() {
  if (tls_) SSL_CTX_free(tls_);
}

SSL_CTX* GuardedServer::LoadTls(const std::string& certFile, const std::string& keyFile, std::string* error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    *error = "TLS cannot start";
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The last check catches a certificate and a key that each load but do not belong together.
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    // OpenSSL's error queue is per thread; entries left in it could confuse a later SSL_get_error
    // here.
    ERR_clear_error();
    SSL_CTX_free(ctx);
    *error = "cannot load the HTTPS certificate " + certFile + " or key " + keyFile;
    return nullptr;
  }
  return ctx;
}

void GuardedServer::WidenBacklog() {
  // Listening again on a listening socket only changes its backlog.
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, limits_.listenBacklog);
}

void GuardedServer::CloseAfterReply() { closeAfterReply = true; }

// Each true must be matched by one Release, or the address keeps a slot for good. With a limit of
// 2, the third simultaneous connection gets false and must not be released.
bool GuardedServer::Admit(const std::string& address) {
  std::lock_guard lock(addressesMutex_);
  size_t& count = connectionsPerAddress_[address];
  if (count >= limits_.maxConnectionsPerAddress) return false;
  ++count;
  return true;
}

void GuardedServer::Release(const std::string& address) {
  std::lock_guard lock(addressesMutex_);
  auto it = connectionsPerAddress_.find(address);
  // Entries are erased at zero so that the map does not grow with every address ever seen.
  if (it != connectionsPerAddress_.end() && --it->second == 0) connectionsPerAddress_.erase(it);
}

void GuardedServer::Serve(Stream& stream, const std::function<bool()>& nextRequest) {
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    // The wait for a request comes before Begin, so idle time between requests does not use up the
    // next one's deadline.
    if (!nextRequest()) break;
    stream.Begin(Now() + limits_.requestSeconds);
    // The flag belongs to the thread, which goes on to other requests, so it is cleared before the
    // handler can set it.
    closeAfterReply = false;
    bool closed = false;
    // On the last allowed request, left == 1 tells httplib to close the connection after this
    // reply.
    const bool ok = process_request(stream, left == 1, closed, [](httplib::Request&) {});
    if (stream.Refused()) refusedHeads_.Count();
    if (stream.Expired()) expiredRequests_.Count();
    if (!ok || closed || closeAfterReply || stream.Refused() || stream.Expired()) break;
  }
  closeAfterReply = false;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  SetNonBlocking(sock);
  std::string address;
  int port = 0;
  // A temporary stream without TLS is enough to read the peer's address, which has to be known
  // before admission.
  SocketStream(limits_, sock, nullptr).get_remote_ip_and_port(address, port);
  // Admission comes before the TLS setup, so a refused connection costs no handshake. This path
  // does not call Release, since nothing was counted.
  if (!Admit(address)) {
    refusedConnections_.Count();
    const std::string reply = Response(503, "Service Unavailable", "too many connections from one address");
    (void)::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return false;
  }
  SSL* ssl = nullptr;
  bool ready = true;
  if (tls_) {
    ssl = SSL_new(tls_);
    ready = ssl != nullptr && SSL_set_fd(ssl, sock) == 1;
  }
  SocketStream connection(limits_, sock, ssl);
  if (ready && ssl) {
    // The handshake gets a full time allowance of its own; Serve sets a new deadline for the first
    // request.
    connection.Begin(Now() + limits_.requestSeconds);
    ready = connection.Accept();
  }
  if (ready) {
    const double keepAlive = static_cast<double>(keep_alive_timeout_sec_);
    // Buffered bytes are checked first because a request that already arrived with the previous
    // one would not wake the poll. A stopping server takes no further request on the connection.
    Serve(connection, [&] { return is_running() && (connection.HasBuffered() || WaitReadable(sock, keepAlive)); });
  }
  if (ssl) {
    if (ready) SSL_shutdown(ssl);  // a close notify, best effort: the socket does not wait
    // Freeing the SSL object leaves the descriptor open, as SSL_set_fd does not hand over
    // ownership; the socket is closed separately below.
    SSL_free(ssl);
    ERR_clear_error();
  }
  Release(address);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

// Runs one or more requests given as raw bytes and returns the replies joined in order. There is
// no admission by address and no TLS, but the head limits apply as they do on a socket. The
// request's bytes are viewed, not copied, and must stay in place during the call.
std::string GuardedServer::Exchange(std::string_view request, const std::string& remoteAddress) {
  MemoryStream stream(limits_, request, remoteAddress);
  Serve(stream, [&] { return !stream.AtEnd(); });
  return stream.Out();
}

}  // namespace rumble::backend

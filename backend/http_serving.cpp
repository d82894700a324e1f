/*
 * Serves HTTP/1.x, plain or over TLS, with a few event-loop threads and a pool that grows on
 * demand. An accepted socket is counted against its address and gets a session on its own strand,
 * which reads a head, has it checked, obtains the reply on the loop or the pool, writes it and
 * starts over. Pending operations hold the session by shared pointer, so a session that starts no
 * further operation is destroyed and gives its address slot back. Shutdown has a fixed order: join
 * the loop threads, drain the pool, destroy the loop. The same checks and reply code also run on
 * bytes in memory.
 */
#include "backend/http_serving.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <spdlog/spdlog.h>
#include <strings.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace rumble::backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Parser = http::request_parser<http::empty_body>;

// Seconds on the steady clock, whose zero point is arbitrary: only differences between two calls
// mean anything, and setting the wall clock does not disturb them.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The refusals written before a request could be read, in the serving layer's own form.
std::string Response(int status, const char* reason, std::string_view body) {
  // The length is the body's byte count, 37 for "too many connections from one address".
  // "Connection: close" is fixed because the callers end the connection, or the exchange, after
  // such a refusal.
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 425: return "Too Early";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: {
      // Codes outside the list above fall back on Beast's own table of reason phrases.
      const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
      return reason.empty() ? "Unknown" : reason.data();
    }
  }
}

// Matches the whole value in any letter case: "Close" passes, "close, TE" does not. The size is
// compared first because a string_view need not end in a NUL.
bool IsCloseToken(std::string_view value) { return value.size() == 5 && strncasecmp(value.data(), "close", 5) == 0; }

// Request work threads started when a request finds none idle, up to a cap; beyond it the
// requests wait their turn. Threads stay once started: a burst leaves them idle, not gone.
class GrowingPool {
 public:
  // A cap of 0 is raised to 1, since with no thread allowed a submitted job would never run.
  explicit GrowingPool(size_t maxThreads) : max_(std::max<size_t>(1, maxThreads)) {}
  ~GrowingPool() { Shutdown(); }

  void Submit(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    // After shutdown has begun a job is dropped without being run, and whatever it captured is
    // released with it. This also keeps threads_ from changing while Shutdown walks it without the
    // lock.
    if (stopping_) return;
    jobs_.push_back(std::move(fn));
    // A thread starts only if none is waiting in Work and the cap leaves room. At the cap with all
    // threads busy, the notify wakes nobody and the job stays queued until a worker comes back for
    // it.
    if (idle_ == 0 && threads_.size() < max_) {
      threads_.emplace_back([this] { Work(); });
    } else {
      wake_.notify_one();
    }
  }

  // Finishes the work under way and what waits, then joins the threads.
  void Shutdown() {
    {
      std::lock_guard lock(mutex_);
      // A second call returns at once, so an explicit stop followed by the destructor does not
      // join the same threads twice.
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    // The joins run without the mutex, because each worker must take it again to empty the queue
    // and leave.
    for (auto& t : threads_) t.join();
  }

  size_t Threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  size_t Limit() const { return max_; }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // idle_ changes only under the mutex, so Submit sees an exact count of the threads that are
      // in the wait.
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      // The test is on the queue and not on stopping_, so jobs queued before the shutdown are
      // still run before a thread ends.
      if (jobs_.empty()) return;  // stopping, and nothing left to do
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      // Runs unlocked, so that others can submit and work meanwhile. Nothing catches here: an
      // exception leaving a job would end the process, which is why Answer turns the handler's
      // exceptions into replies.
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

void RefusalCounter::Count() {
  // The total is atomic and raised before the lock, so Total() can read it without the mutex.
  ++total_;
  std::lock_guard lock(mutex_);
  ++sinceLine_;
  const double now = Now();
  // The first event logs at once, as lastLine_ starts far in the past. Events at 0, 1, 2 and 6
  // seconds give two lines: "1 ... (1 in all)" and "3 ... (4 in all)". Events after the last line
  // are reported only when a later one comes.
  if (now - lastLine_ < 5.0) return;
  spdlog::warn("backend: {} {} ({} in all)", sinceLine_, what_, total_.load());
  lastLine_ = now;
  sinceLine_ = 0;
}

class HttpServer::Impl {
 public:
  // With maxThreads 0 the pool may grow to four threads per core but no fewer than 8: 16 cores
  // give 64, one core gives 8. An unknown core count, reported as 0, is taken as 1 and gives 8
  // too.
  Impl(HttpServer& owner, const HttpLimits& limits, SSL_CTX* tls, Handler handler, QuickTest quick)
      : owner_(owner),
        limits_(limits),
        handler_(std::move(handler)),
        quick_(std::move(quick)),
        pool_(limits.maxThreads > 0 ? limits.maxThreads
                                    : std::max<size_t>(8, 4 * std::max(1u, std::thread::hardware_concurrency()))) {
    if (tls != nullptr) {
      tls_.emplace(tls);  // asio's context frees it
    }
  }
  ~Impl() { Stop(); }

  int Listen(const std::string& address, int port, std::string* error);
  void Stop();
  std::string Exchange(std::string_view request, const std::string& remoteAddress);
  size_t Threads() { return ioThreads_.size() + pool_.Threads(); }
  size_t PoolLimit() const { return pool_.Limit(); }

  // The head refusal for a read that failed: 431 or 414 over the caps, 400 for what cannot
  // be parsed; nullopt when the connection failed instead (nothing to answer).
  std::optional<std::string> RefuseHead(const beast::error_code& ec, const Parser& parser);
  // The request of a parsed head; false with `refusal` set when the head is refused.
  bool ReadRequest(const Parser& parser, const std::string& address, HttpRequest* request, std::string* refusal);
  bool Trusted(const std::string& address) const {
    // Compares text exactly, so a proxy has to be listed in the form in which asio prints its
    // address.
    const auto& proxies = limits_.trustedProxies;
    return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
  }
  // Runs the handler and writes its reply; `close` says whether the connection ends after.
  std::string Answer(HttpRequest& request, const Parser& parser, bool last, bool* close);

  bool Admit(const std::string& address);
  void Release(const std::string& address);
  void CountExpired() { owner_.expiredRequests_.Count(); }

  HttpServer& owner_;
  // A constant copy, which the loop and pool threads read without a lock.
  const HttpLimits limits_;
  Handler handler_;
  QuickTest quick_;
  std::optional<asio::ssl::context> tls_;
  GrowingPool pool_;
  std::unique_ptr<asio::io_context> io_;
  std::optional<tcp::acceptor> acceptor_;
  std::vector<std::thread> ioThreads_;
  std::mutex addressesMutex_;
  // Guarded by addressesMutex_. An address has an entry only while it has a connection open, so
  // the map does not grow with the addresses seen over time.
  std::map<std::string, size_t> connectionsPerAddress_;
  RefusalCounter acceptFailures_{"connections that could not be taken"};

 private:
  void Accept();
  // Starts serving an accepted connection, or turns it away.
  void Take(tcp::socket socket);
  std::string Serialize(const HttpReply& reply, bool keepAliveHeader) const;
};

namespace {

// One connection, on its own strand: waits for a request's first byte, reads its head by
// the deadline, hands the request to the pool, writes the reply and waits for the next.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  // Built only after Admit has counted the address; the destructor gives that count back exactly
  // once, whichever way the connection ended.
  Session(HttpServer::Impl& server, Stream stream, std::string address)
      : server_(server), stream_(std::move(stream)), address_(std::move(address)) {}
  ~Session() { server_.Release(address_); }

  void Start() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      Next();
    } else {
      // The handshake gets a time limit of its own, as long as a request's, so a client that
      // connects and then stalls is cut off. ReadHead sets a new deadline for the first request.
      deadline_ = Clock::now() + Seconds(server_.limits_.requestSeconds);
      Lowest().expires_at(deadline_);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Expired(ec);
                                self->Next();
                              });
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  static Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }
  // The timer and the socket belong to the TCP stream at the bottom; for TLS that is the layer
  // under the encryption.
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  // Waits for the first byte of the next request, for as long as a connection may idle.
  void Next() {
    // Returning without a new operation lets go of the last reference to the session, which closes
    // the socket.
    if (served_ >= server_.limits_.keepAliveRequests) return;
    // A client may send several requests without waiting for replies. Bytes left from the last
    // read are parsed first, because waiting on the socket could mean waiting for data that has
    // already arrived.
    if (buffer_.size() > 0) return ReadHead();
    Lowest().expires_after(Seconds(server_.limits_.keepAliveSeconds));
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return;  // idle past the keep-alive, or closed: nothing to answer
      self->buffer_.commit(n);
      self->ReadHead();
    });
  }

  void ReadHead() {
    // The clock starts once the first byte is here, so idle time between requests is not charged
    // to the request. Reading the head, waiting for a pool thread, the handler and the write share
    // this one deadline.
    deadline_ = Clock::now() + Seconds(server_.limits_.requestSeconds);
    Lowest().expires_at(deadline_);
    // A Beast parser takes in a single message, so each request needs a new one.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<size_t>(server_.limits_.maxHeadBytes, UINT32_MAX)));
    // Parses what buffer_ already holds before reading more, and removes only the head's bytes.
    // What follows stays in the buffer for the next request.
    http::async_read_header(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      self->OnHead(ec);
    });
  }

  void OnHead(const beast::error_code& ec) {
    if (ec) {
      // A head that can be answered gets a refusal; a timeout or a lost connection has nobody to
      // answer and goes to Expired.
      const auto refusal = server_.RefuseHead(ec, *parser_);
      if (refusal) return WriteLast(*refusal);
      return Expired(ec);
    }
    HttpRequest request;
    std::string refusal;
    if (!server_.ReadRequest(*parser_, address_, &request, &refusal)) return WriteLast(refusal);
    ++served_;
    // With a limit of 10000, the 10000th reply announces the close, and the connection ends once
    // it is written.
    const bool last = served_ >= server_.limits_.keepAliveRequests;
    // An empty quick_ is tested for first, since calling an empty std::function throws; without
    // one, each request goes to the pool.
    if (server_.quick_ && server_.quick_(request)) {
      // Answered where it was read: a hand-over to the pool and back would cost more.
      bool close = false;
      std::string reply = server_.Answer(request, *parser_, last, &close);
      return Write(std::move(reply), close);
    }
    // Capturing self keeps the session alive while the job waits and runs. No read is under way in
    // that time, so the pool thread has parser_ to itself until the reply is written.
    server_.pool_.Submit([self = this->shared_from_this(), request = std::move(request), last]() mutable {
      bool close = false;
      std::string reply = self->server_.Answer(request, *self->parser_, last, &close);
      // The stream may be touched only on its strand, so the finished reply is posted back there
      // instead of being written from the pool thread.
      asio::post(self->stream_.get_executor(), [self, reply = std::move(reply), close]() mutable {
        self->Write(std::move(reply), close);
      });
    });
  }

  void Write(std::string bytes, bool close) {
    // The reply is kept in a member because async_write refers to the bytes until it completes,
    // long after this call has returned.
    out_ = std::move(bytes);
    // Sets the request's original deadline again, not a new one: with 10 seconds allowed, 4 spent
    // on the head and 3 in the handler leave 3 for the write.
    Lowest().expires_at(deadline_);
    asio::async_write(stream_, asio::buffer(out_), [self = this->shared_from_this(), close](beast::error_code ec, size_t) {
      if (ec) return self->Expired(ec);
      if (close) return self->Close();
      self->Next();
    });
  }

  // A refusal, after which the connection ends.
  void WriteLast(const std::string& bytes) { Write(bytes, true); }

  void Expired(const beast::error_code& ec) {
    // Only a timeout counts as an expired request; a peer that hung up or a failed handshake just
    // closes.
    if (ec == beast::error::timeout) server_.CountExpired();
    Close();
  }

  void Close() {
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().socket().close(ignored);
  }

  HttpServer::Impl& server_;
  Stream stream_;
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::string out_;
  size_t served_ = 0;
  Clock::time_point deadline_{};
};

}  // namespace

SSL_CTX* HttpServer::LoadTls(const std::string& certFile, const std::string& keyFile, std::string* error) {
  // On success the caller owns the context until it hands it to an HttpServer, whose asio context
  // then frees it.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    *error = "TLS cannot start";
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // The last check compares key and certificate, so a pair that does not belong together fails
  // here and not at each client's handshake.
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    // OpenSSL keeps errors in a queue per thread; leftovers could be taken for the failure of a
    // later, unrelated call.
    ERR_clear_error();
    SSL_CTX_free(ctx);
    *error = "cannot load the HTTPS certificate " + certFile + " or key " + keyFile;
    return nullptr;
  }
  return ctx;
}

int HttpServer::Impl::Listen(const std::string& address, int port, std::string* error) {
  if (io_ != nullptr) throw std::logic_error("HttpServer::Listen called twice");
  io_ = std::make_unique<asio::io_context>();
  const auto fail = [&](const beast::error_code& ec) {
    *error = "cannot listen on " + address + ":" + std::to_string(port);
    if (ec) *error += " (" + ec.message() + ")";
    acceptor_.reset();
    io_.reset();
    return 0;
  };
  beast::error_code ec;
  tcp::resolver resolver(*io_);
  const auto found = resolver.resolve(address, std::to_string(port), tcp::resolver::passive, ec);
  if (ec || found.empty()) return fail(ec);
  // Only the first address found is bound, so a name that resolves to both IPv6 and IPv4 listens
  // on one of them.
  const tcp::endpoint endpoint = found.begin()->endpoint();
  acceptor_.emplace(*io_);
  // Address reuse only: a second backend must not share the port (SO_REUSEPORT) and
  // silently take half the requests to another database.
  if (acceptor_->open(endpoint.protocol(), ec)) return fail(ec);
  if (acceptor_->set_option(asio::socket_base::reuse_address(true), ec)) return fail(ec);
  if (acceptor_->bind(endpoint, ec)) return fail(ec);
  if (acceptor_->listen(limits_.listenBacklog, ec)) return fail(ec);
  // The loop in Accept takes connections with a plain accept() until none is waiting; on a
  // blocking socket that last call would hang an event-loop thread.
  if (acceptor_->non_blocking(true, ec)) return fail(ec);
  // Read back from the socket, because for port 0 the system chose the number.
  const int bound = acceptor_->local_endpoint(ec).port();
  if (ec) return fail(ec);
  // Queued before the threads start: run() returns at once when the loop has nothing to do.
  Accept();
  // A quarter of the cores, held between 2 and 4: 8 cores give 2, 12 give 3, 32 give 4, and an
  // unknown count of 0 gives 2.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 4, 2u, 4u);
  for (unsigned i = 0; i < threads; ++i) ioThreads_.emplace_back([this] { io_->run(); });
  return bound;
}

void HttpServer::Impl::Accept() {
  // Several threads run the loop, so each connection gets a strand of its own to keep its handlers
  // from overlapping. One accept is pending at a time; the next is started at the end of this
  // handler or by the retry timer.
  acceptor_->async_accept(asio::make_strand(*io_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_->is_open()) return;
    if (ec) {
      // Out of descriptors, most likely: say so, and try again in a moment rather than spin.
      acceptFailures_.Count();
      auto timer = std::make_shared<asio::steady_timer>(*io_, std::chrono::milliseconds(50));
      // The handler holds the timer's shared pointer; without it the timer would be destroyed on
      // return and its wait cancelled.
      timer->async_wait([this, timer](beast::error_code) {
        if (acceptor_->is_open()) Accept();
      });
      return;
    }
    Take(std::move(socket));
    // Take in every connection that waits, not one per turn of the loop: a turn may be a
    // thousand requests long while connections queue in the kernel.
    for (int i = 0; i < 1024; ++i) {
      tcp::socket next(asio::make_strand(*io_));
      beast::error_code again;
      acceptor_->accept(next, again);
      // Usually this means that nobody is waiting any more. Any other error also ends the loop,
      // and the asynchronous accept that follows meets it if it lasts. The bound of 1024 lets
      // other handlers have a turn during a flood.
      if (again) break;
      Take(std::move(next));
    }
    Accept();
  });
}

void HttpServer::Impl::Take(tcp::socket socket) {
  beast::error_code ignored;
  // If the client has already gone, the lookup fails and leaves the default endpoint, so such
  // connections are counted together under the unspecified address.
  const auto remote = socket.remote_endpoint(ignored);
  const std::string address = remote.address().to_string();
  socket.set_option(tcp::no_delay(true), ignored);
  // A successful Admit must be matched by one Release, which the session's destructor makes. The
  // refused branch creates no session and so owes none.
  if (!Admit(address)) {
    owner_.refusedConnections_.Count();
    static const std::string reply = Response(503, "Service Unavailable", "too many connections from one address");
    // Non-blocking, so that a refused client that does not read cannot hold up the accepting
    // thread; a reply that does not fit is given up.
    socket.non_blocking(true, ignored);
    socket.send(asio::buffer(reply), 0, ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  } else if (tls_) {
    std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
        *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls_), address)
        ->Start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), address)->Start();
  }
}

// Must not be called from a handler, as it joins the loop and pool threads and a thread cannot
// join itself. A second call finds io_ empty and takes the short way out.
void HttpServer::Impl::Stop() {
  if (io_ == nullptr) {
    pool_.Shutdown();
    return;
  }
  asio::post(*io_, [this] {
    beast::error_code ignored;
    acceptor_->close(ignored);
  });
  io_->stop();
  // With the loop threads gone, no session can submit to the pool any more.
  for (auto& t : ioThreads_) t.join();
  ioThreads_.clear();
  // The work under way finishes; its replies go to a loop that no longer runs.
  pool_.Shutdown();
  // Destroying the loop destroys what waited in it, and with that every connection.
  acceptor_.reset();
  // Has to come after the pool's shutdown, because finishing jobs still post their replies to this
  // loop. The sessions destroyed with it call Release, so the address map and its mutex must still
  // exist.
  io_.reset();
}

bool HttpServer::Impl::Admit(const std::string& address) {
  std::lock_guard lock(addressesMutex_);
  // Creates the entry at 0 for a new address. With a cap of 32, the 33rd open connection is
  // refused.
  size_t& count = connectionsPerAddress_[address];
  if (count >= limits_.maxConnectionsPerAddress && !Trusted(address)) {
    // Reached with a count of 0 only when the cap itself is 0; the entry just created is removed
    // so that refusals leave nothing behind.
    if (count == 0) connectionsPerAddress_.erase(address);
    return false;
  }
  // Trusted proxies are counted too, although never refused, so that Release finds a matching
  // count.
  ++count;
  return true;
}

void HttpServer::Impl::Release(const std::string& address) {
  std::lock_guard lock(addressesMutex_);
  auto it = connectionsPerAddress_.find(address);
  if (it != connectionsPerAddress_.end() && --it->second == 0) connectionsPerAddress_.erase(it);
}

std::optional<std::string> HttpServer::Impl::RefuseHead(const beast::error_code& ec, const Parser& parser) {
  if (ec == http::error::header_limit) {
    owner_.refusedHeads_.Count();
    // The parser takes the request line in as soon as it is whole.
    if (parser.get().target().empty()) {
      return Response(414, "URI Too Long", "the request line is too long");
    }
    return Response(431, "Request Header Fields Too Large", "the request headers are too large or too many");
  }
  // Beast's HTTP errors share one category, and bad_method serves here as a sample of it. Errors
  // from the network or the timer belong to others and get no reply.
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
  // These two are in the HTTP category as well, but mean that the client stopped sending before a
  // head was complete.
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  HttpReply reply;
  reply.status = 400;
  if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding) {
    Reply(reply, 400, "the request's length is given more than once or in two ways");
  }
  return Serialize(reply, true);
}

bool HttpServer::Impl::ReadRequest(const Parser& parser, const std::string& address, HttpRequest* request,
                                   std::string* refusal) {
  const auto& head = parser.get();
  size_t fields = 0;
  for (const auto& field : head) {
    ++fields;
    request->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // Exactly 64 headers pass a cap of 64 and the 65th refuses the head. The copies made above are
  // already bounded by the byte limit on the head.
  if (fields > limits_.maxHeaders) {
    owner_.refusedHeads_.Count();
    *refusal = Response(431, "Request Header Fields Too Large", "the request headers are too large or too many");
    return false;
  }
  // Beast writes a version as major times ten plus minor, so these are HTTP/1.0 and HTTP/1.1.
  if (head.version() != 10 && head.version() != 11) {
    HttpReply reply;
    reply.status = 400;
    *refusal = Serialize(reply, true);
    return false;
  }
  // Two lengths, a list of them, or a length and chunks: a server or proxy on the way may
  // read another length than ours and take the body for a request of its own.
  const size_t lengths = request->HeaderCount("Content-Length");
  const size_t codings = request->HeaderCount("Transfer-Encoding");
  if (lengths > 1 || codings > 1 || (lengths > 0 && codings > 0) ||
      (lengths == 1 && request->Header("Content-Length").find(',') != std::string::npos)) {
    HttpReply reply;
    Reply(reply, 400, "the request's length is given more than once or in two ways");
    *refusal = Serialize(reply, true);
    return false;
  }
  request->method = std::string(head.method_string());
  request->target = std::string(head.target());
  request->remoteAddress = address;
  // With two such headers it is unclear which one the proxy set, so the socket's address stays.
  // The connection cap is not affected, as Admit ran before any header was read.
  if (Trusted(address) && request->HeaderCount("X-Real-IP") == 1) {
    boost::system::error_code bad;
    const auto real = asio::ip::make_address(request->Header("X-Real-IP"), bad);
    // Printing the parsed address gives each one a single spelling, so that variants of the same
    // IPv6 address are not counted apart. Text that is no address is ignored.
    if (!bad) request->remoteAddress = real.to_string();
  }
  // A view into request->target, which must not change while the parts are cut out of it.
  std::string_view target(request->target);
  target = target.substr(0, target.find('#'));
  const auto query = target.find('?');
  // Path and query are separated before decoding, so an encoded "?" in the path does not start a
  // query.
  request->path = PercentDecode(target.substr(0, query), false);
  if (query != std::string_view::npos) {
    std::string_view rest = target.substr(query + 1);
    // For "a=1&&b&c=2=3" this yields a with "1", b with an empty value and c with "2=3": empty
    // pairs are skipped and only the first "=" divides. Repeated names are all kept, in order.
    while (!rest.empty()) {
      const auto end = rest.find('&');
      const std::string_view pair = rest.substr(0, end);
      if (!pair.empty()) {
        const auto equals = pair.find('=');
        request->params.emplace_back(PercentDecode(pair.substr(0, equals), true),
                                     equals == std::string_view::npos ? std::string()
                                                                      : PercentDecode(pair.substr(equals + 1), true));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return true;
}

std::string HttpServer::Impl::Answer(HttpRequest& request, const Parser& parser, bool last, bool* close) {
  HttpReply reply;
  try {
    handler_(request, reply);
  } catch (const std::exception& e) {
    spdlog::error("backend: request failed: {}", e.what());
    // Discards whatever the handler had filled in before it threw, so no half-built header or
    // status reaches the client.
    reply = HttpReply{};
    Reply(reply, 500, "internal error");
  } catch (...) {
    spdlog::error("backend: request failed");
    reply = HttpReply{};
    Reply(reply, 500, "internal error");
  }
  const bool askedToClose = IsCloseToken(request.Header("Connection"));
  // A body is never read: whatever a route said, the connection ends rather than take its
  // bytes for the next request.
  const bool body = parser.chunked() || parser.content_length().value_or(0) > 0;
  *close = reply.closeAfter || askedToClose || last || body || !parser.get().keep_alive();
  return Serialize(reply, !(askedToClose || last));
}

std::string HttpServer::Impl::Serialize(const HttpReply& reply, bool keepAliveHeader) const {
  auto headers = reply.headers;
  if (keepAliveHeader) {
    // Whole seconds only: the defaults give "timeout=1, max=10000", and 1.5 seconds would be
    // announced as 1.
    headers.emplace("Keep-Alive", "timeout=" + std::to_string(static_cast<long long>(limits_.keepAliveSeconds)) +
                                      ", max=" + std::to_string(limits_.keepAliveRequests));
  } else {
    headers.emplace("Connection", "close");
  }
  // No length on a reply that never has a body.
  const bool bodiless = reply.status == 204 || reply.status == 304;
  // A length the handler set is kept. A head-only reply still announces the size of the body it
  // leaves out.
  if (!bodiless && !headers.count("Content-Length")) headers.emplace("Content-Length", std::to_string(reply.body.size()));
  if (!reply.body.empty() && !headers.count("Content-Type")) headers.emplace("Content-Type", "text/plain");
  if (reply.headOnly) headers.emplace("Accept-Ranges", "bytes");
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  for (const auto& [name, value] : headers) {
    out.append(name).append(": ").append(value).append("\r\n");
  }
  out += "\r\n";
  if (!reply.headOnly && !bodiless) out += reply.body;
  return out;
}

// The handler runs on the calling thread, one request after another, and the replies are joined in
// order: two complete requests in the input give two replies in the output.
std::string HttpServer::Impl::Exchange(std::string_view request, const std::string& remoteAddress) {
  std::string out;
  std::string_view in = request;
  for (size_t served = 0; served < limits_.keepAliveRequests && !in.empty();) {
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(std::min<size_t>(limits_.maxHeadBytes, UINT32_MAX)));
    beast::error_code ec;
    const size_t used = parser.put(asio::buffer(in.data(), in.size()), ec);
    if (ec == http::error::need_more) break;  // a head without end gets no answer
    if (ec) {
      if (const auto refusal = RefuseHead(ec, parser)) out += *refusal;
      break;
    }
    // Only the head is consumed. A request that announces a body makes Answer ask for a close, so
    // its body bytes are not parsed as another request.
    in.remove_prefix(used);
    HttpRequest parsed;
    std::string refusal;
    if (!ReadRequest(parser, remoteAddress, &parsed, &refusal)) {
      out += refusal;
      break;
    }
    ++served;
    bool close = false;
    out += Answer(parsed, parser, served >= limits_.keepAliveRequests, &close);
    if (close) break;
  }
  return out;
}

// The implementation keeps a reference to this object and counts into its refusal counters, which
// are declared before impl_ and so outlive it.
HttpServer::HttpServer(const HttpLimits& limits, SSL_CTX* tls, Handler handler, QuickTest quick)
    : impl_(std::make_unique<Impl>(*this, limits, tls, std::move(handler), std::move(quick))) {}

// Stops while impl_ is still set, so request work that finishes during the stop finds the whole
// server in place.
HttpServer::~HttpServer() { impl_->Stop(); }

int HttpServer::Listen(const std::string& address, int port, std::string* error) {
  return impl_->Listen(address, port, error);
}

void HttpServer::Stop() { impl_->Stop(); }

std::string HttpServer::Exchange(std::string_view request, const std::string& remoteAddress) {
  return impl_->Exchange(request, remoteAddress);
}

size_t HttpServer::Threads() const { return impl_->Threads(); }

size_t HttpServer::PoolLimit() const { return impl_->PoolLimit(); }

}  // namespace rumble::backend

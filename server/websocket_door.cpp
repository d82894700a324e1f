/*
 * Accepts WebSocket connections on a thread of its own and trades packets with the shard's thread.
 * A connection becomes a Session, which reads the upgrade request, checks it, completes the
 * handshake, enters the table under a new peer id and then keeps one read pending until Lost ends
 * it. Towards the shard, events go through a queue under a mutex with an eventfd as wake-up,
 * emptied by Take. In the other direction, Send, Close and Drop post work to the io_context, so
 * the table, counters and sessions are touched by the door's thread alone while it runs.
 */
#include "server/websocket_door.h"

#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace rumble::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The bit IsDoorPeer tests. Serials start at 1, so the first id is 2^63 + 1, and an id of 0 can
// mean a session that is not open yet.
constexpr PeerId kDoorBit = PeerId{1} << 63;

// Fractions of a millisecond are cut off: 2.0 gives 2000 and 0.0015 gives 1.
std::chrono::milliseconds Millis(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

}  // namespace

struct WebSocketDoor::Impl {
  struct Session;

  Impl(WebSocketDoor& door, WebSocketDoorOptions options) : door(door), options(std::move(options)) {}

  WebSocketDoor& door;
  WebSocketDoorOptions options;

  // The door's thread alone. Declared before the context: the sessions its pending work
  // holds count themselves out of these when the context goes.
  std::map<PeerId, std::shared_ptr<Session>> open;
  std::map<std::string, size_t> perAddress;
  size_t connections = 0;
  size_t handshakes = 0;
  PeerId nextSerial = 1;

  // Shared with the shard's thread.
  std::mutex mutex;
  std::vector<DoorEvent> events;
  // Readable while events wait to be taken (see WakeFd).
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  ~Impl() {
    if (wake >= 0) close(wake);
  }

  // Writes the eventfd only when the queue was empty: three events before a Take cost one write.
  // The write happens under the mutex that Take holds while clearing, so the descriptor and the
  // queue change together.
  void Push(DoorEvent e) {
    std::lock_guard lock(mutex);
    if (events.empty() && wake >= 0) {
      const uint64_t one = 1;
      if (write(wake, &one, sizeof one) < 0) spdlog::debug("websocket door: cannot wake the shard");
    }
    events.push_back(std::move(e));
  }
  void Accept();
  // Compares text exactly, so a proxy must be listed in the form in which Asio prints its address.
  bool Trusted(const std::string& address) const {
    const auto& proxies = options.trustedProxies;
    return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
  }
  void Refuse(const char* why) {
    ++door.refused_;
    spdlog::debug("websocket door: refused a connection: {}", why);
  }
};

// One connection, from its TCP accept through the upgrade to its close. Lives on the door's
// thread, held by its pending operations and, once open, by the door's table.
struct WebSocketDoor::Impl::Session : std::enable_shared_from_this<Session> {
  // Counts the connection at once, and the destructor takes it back, so the totals follow the
  // object's life whichever way it ends.
  Session(Impl& impl, tcp::socket socket, const asio::ip::address& from)
      : impl(impl), ws(std::move(socket)), address(from.to_string()) {
    if (from.is_v4()) ipv4 = from.to_v4();
    ++impl.connections;
    ++impl.perAddress[this->address];
    ++impl.handshakes;
  }
  ~Session() {
    // Still set when the session ended before OnAccepted, which otherwise has taken this count
    // back already.
    if (handshaking) --impl.handshakes;
    --impl.connections;
    if (--impl.perAddress[address] == 0) impl.perAddress.erase(address);
  }

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // object. The deadline covers the whole request, so sending it slowly does not extend it, and
  // the body limit of 0 makes a request with a body fail.
  void Start() {
    beast::get_lowest_layer(ws).expires_after(Millis(impl.options.handshakeSeconds));
    parser.emplace();
    parser->header_limit(static_cast<uint32_t>(impl.options.maxHandshakeBytes));
    parser->body_limit(0);
    http::async_read(beast::get_lowest_layer(ws), buffer, *parser,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRequest(ec); });
  }

  void OnRequest(beast::error_code ec) {
    if (ec) return impl.Refuse("the upgrade request was too slow, too large or no HTTP");
    request = parser->release();
    if (!websocket::is_upgrade(request)) return Reject(http::status::upgrade_required, "a WebSocket upgrade is expected");
    if (impl.Trusted(address)) {
      // A front's connection: the browser behind it is who counts.
      beast::error_code bad;
      const auto real = asio::ip::make_address(std::string(request["X-Real-IP"]), bad);
      if (bad) return Reject(http::status::bad_request, "a front's request without the browser's address");
      MoveTo(real);
      // This connection is already in the count after MoveTo, hence > here and >= in Accept. With
      // a limit of 8, the eighth connection gives 8 and passes, and the ninth gives 9 and is
      // rejected.
      if (impl.perAddress[address] > impl.options.maxPerAddress)
        return Reject(http::status::too_many_requests, "too many connections from one address");
    }
    const auto& allowed = impl.options.allowedOrigins;
    if (!allowed.empty()) {
      // A request without an Origin header yields an empty string, which is rejected unless the
      // list holds one.
      const std::string origin(request[http::field::origin]);
      if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
        return Reject(http::status::forbidden, "pages from this origin may not use the room service");
      }
    }
    // The WebSocket stream has timeouts of its own, set next; the TCP deadline left running would
    // cut an open connection.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = Millis(impl.options.handshakeSeconds);
    timeouts.idle_timeout = Millis(impl.options.idleSeconds);
    // A quiet client is pinged before the idle time is over, and its pong counts as activity, so a
    // live but silent one stays connected.
    timeouts.keep_alive_pings = true;
    ws.set_option(timeouts);
    // One byte more than the largest packet, for the channel in front.
    ws.read_message_max(1 + protocol::kMaxClientPacketBytes);
    ws.binary(true);
    ws.async_accept(request, [self = shared_from_this()](beast::error_code e) { self->OnAccepted(e); });
  }

  // Counts this connection for another address from now on.
  void MoveTo(const asio::ip::address& real) {
    // Erasing at zero keeps the map from growing with every address that ever connected.
    if (--impl.perAddress[address] == 0) impl.perAddress.erase(address);
    address = real.to_string();
    ++impl.perAddress[address];
    ipv4.reset();
    if (real.is_v4()) ipv4 = real.to_v4();
  }

  // Answers the upgrade request with an HTTP error and closes.
  void Reject(http::status status, const char* why) {
    impl.Refuse(why);
    // Shared with the handler, because the response must outlive the asynchronous write. The
    // deadline set in Start still applies to it.
    auto reply = std::make_shared<http::response<http::string_body>>(status, request.version());
    reply->set(http::field::content_type, "text/plain");
    reply->body() = std::string(why) + "\n";
    reply->prepare_payload();
    reply->keep_alive(false);
    http::async_write(beast::get_lowest_layer(ws), *reply, [self = shared_from_this(), reply](beast::error_code, size_t) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  void OnAccepted(beast::error_code ec) {
    // Cleared together with the count, before the error check, so that the destructor does not
    // subtract it a second time.
    handshaking = false;
    --impl.handshakes;
    if (ec) return impl.Refuse("the WebSocket handshake failed");
    id = kDoorBit | impl.nextSerial++;
    impl.open[id] = shared_from_this();
    DoorEvent connected{DoorEvent::Kind::Connected, id, protocol::Channel::Reliable, {}, false};
    if (ipv4) {
      const auto octets = ipv4->to_bytes();  // network order, as ENet keeps it
      std::memcpy(&connected.address, octets.data(), sizeof connected.address);
    }
    // Pushed before the first read starts, so the shard sees Connected ahead of this peer's
    // packets. The event's address stays 0 when the client is not on IPv4.
    impl.Push(std::move(connected));
    Read();
  }

  void Read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    // Lost closes the socket, which completes the pending read with an error; that late call ends
    // here.
    if (gone) return;
    if (ec) {
      // A close frame with the normal code is the client's goodbye; anything else a lost link.
      const bool goodbye = ec == websocket::error::closed && ws.reason().code == websocket::close_code::normal;
      return Lost(!goodbye);
    }
    const auto data = buffer.cdata();
    const auto* bytes = static_cast<const uint8_t*>(data.data());
    // A message needs the channel byte and at least one byte after it, and the range check must
    // precede the cast to Channel. For example, the bytes 1, 42 become a one-byte packet on the
    // sync channel.
    if (!ws.got_binary() || data.size() < 2 || bytes[0] >= protocol::kChannelCount) {
      // Not a packet of ours: the same as a packet the room logic cannot decode, but before it.
      impl.Refuse("a message that is no packet");
      return Lost(false);
    }
    DoorEvent e{DoorEvent::Kind::Received, id, static_cast<protocol::Channel>(bytes[0]),
                std::vector<uint8_t>(bytes + 1, bytes + data.size()), false};
    // The event holds a copy by now. Without this the next message would be appended to the old
    // one.
    buffer.consume(buffer.size());
    impl.Push(std::move(e));
    Read();
  }

  void Queue(std::vector<uint8_t> message) {
    if (gone || closing) return;
    // The backlog includes the message being written, which leaves the sum when its write
    // completes. At the default limit of 1048576 a sum of exactly that passes, and one byte more
    // cuts the peer off.
    if (backlog + message.size() > impl.options.maxBacklogBytes) {
      spdlog::debug("websocket door: a peer's backlog passed {} bytes; cut off", impl.options.maxBacklogBytes);
      return Lost(false);
    }
    backlog += message.size();
    // A deque keeps references to its elements valid across push_back, so the write in progress
    // can go on reading the front.
    out.push_back(std::move(message));
    if (!writing) WriteNext();
  }

  // Sends the queue one message at a time, since the stream allows a single outstanding write; the
  // writing flag keeps Queue from starting another. An empty queue ends the chain and, if a close
  // was asked for, sends the close frame.
  void WriteNext() {
    if (gone) return;
    if (out.empty()) {
      writing = false;
      if (closing) {
        ws.async_close(websocket::close_code::normal,
                       [self = shared_from_this()](beast::error_code) { self->Lost(false); });
      }
      return;
    }
    writing = true;
    ws.async_write(asio::buffer(out.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      // Runs even after Lost, which therefore leaves the queue alone: the front must still be
      // there.
      self->backlog -= self->out.front().size();
      self->out.pop_front();
      if (ec) return self->Lost(true);
      self->WriteNext();
    });
  }

  void CloseAfterWrites() {
    if (gone || closing) return;
    // From here Queue takes nothing more. If a write is running, its handler reaches the empty
    // queue and closes.
    closing = true;
    if (!writing) WriteNext();
  }

  // The connection is over: tells the shard once (unless it dropped the peer itself).
  void Lost(bool dropped, bool tell = true) {
    if (gone) return;
    // Reads, writes, the close and Drop can all end here; the first one sets the flag and so
    // decides what the shard is told.
    gone = true;
    if (id != 0) {
      // Does not destroy the session in mid-call, because the handler of its read or write still
      // holds a reference.
      impl.open.erase(id);
      if (tell) impl.Push({DoorEvent::Kind::Disconnected, id, protocol::Channel::Reliable, {}, dropped});
    }
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  Impl& impl;
  websocket::stream<beast::tcp_stream> ws;
  std::string address;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::empty_body>> parser;
  http::request<http::empty_body> request;
  PeerId id = 0;
  std::optional<asio::ip::address_v4> ipv4;  // the address, when it is IPv4
  bool handshaking = true;
  bool writing = false;
  bool closing = false;
  bool gone = false;
  std::deque<std::vector<uint8_t>> out;
  size_t backlog = 0;
};

void WebSocketDoor::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // The acceptor was closed or cancelled, so the chain of accepts ends. After other errors and
    // refusals it continues.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      beast::error_code error;
      const auto remote = socket.remote_endpoint(error);
      const std::string address = error ? std::string() : remote.address().to_string();
      const auto same = perAddress.find(address);
      if (error) {
        Refuse("the connection was gone at once");
      } else if (connections >= options.maxConnections) {
        Refuse("every connection is taken");
      } else if (same != perAddress.end() && same->second >= options.maxPerAddress && !Trusted(address)) {
        Refuse("too many connections from one address");
      } else if (handshakes >= options.maxHandshakes) {
        Refuse("too many unfinished handshakes");
      } else {
        // The handler that Start registers holds the new session; nothing else does until it is
        // open.
        std::make_shared<Session>(*this, std::move(socket), remote.address())->Start();
      }
    }
    Accept();
  });
}

WebSocketDoor::WebSocketDoor(WebSocketDoorOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

WebSocketDoor::~WebSocketDoor() { Stop(); }

bool WebSocketDoor::Start() {
  Stop();
  // A fresh Impl gives a new io_context, an empty table and a new eventfd, so a WakeFd from before
  // is void and events not taken are lost. The options are copied before the old Impl goes.
  impl_ = std::make_unique<Impl>(*this, impl_->options);
  beast::error_code ec;
  const auto address = asio::ip::make_address(impl_->options.bindAddress, ec);
  if (ec) {
    spdlog::error("websocket door: '{}' is no address to bind", impl_->options.bindAddress);
    return false;
  }
  const tcp::endpoint at(address, impl_->options.port);
  // Steps after a failed one are skipped, so ec keeps the first error for the log.
  impl_->acceptor.open(at.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(at, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    spdlog::error("websocket door: cannot listen on {}:{}: {}", impl_->options.bindAddress, impl_->options.port,
                  ec.message());
    return false;
  }
  // Asked of the socket, because with port 0 the system picks the number.
  port_ = impl_->acceptor.local_endpoint().port();
  // Queued before the thread starts: io.run returns at once when it has no work.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
  return true;
}

void WebSocketDoor::Stop() {
  if (!impl_->thread.joinable()) return;
  // Handlers not yet run stay in the context, along with the sessions they hold, until Impl is
  // replaced or destroyed. The table is cleared after the join, when no other thread uses it. No
  // Disconnected events are pushed for the open peers.
  impl_->io.stop();
  impl_->thread.join();
  impl_->open.clear();
}

void WebSocketDoor::Take(std::vector<DoorEvent>& out) {
  std::lock_guard lock(impl_->mutex);
  // The shard takes every round: a round with nothing waiting costs no system call, since
  // the wake-up is written only when the first event of a batch comes (see Impl::Push).
  if (impl_->events.empty()) return;
  for (DoorEvent& e : impl_->events) out.push_back(std::move(e));
  impl_->events.clear();
  uint64_t count = 0;  // the read resets it
  // EAGAIN means the counter was already zero, which does no harm.
  if (impl_->wake >= 0 && read(impl_->wake, &count, sizeof count) < 0 && errno != EAGAIN)
    spdlog::debug("websocket door: cannot reset the shard's wake-up");
}

int WebSocketDoor::WakeFd() const { return impl_->wake; }

void WebSocketDoor::Send(PeerId peer, protocol::Channel channel, std::span<const uint8_t> packet) {
  // The packet is copied on the calling thread, since the span need not outlive the call.
  std::vector<uint8_t> message;
  message.reserve(packet.size() + 1);
  message.push_back(static_cast<uint8_t>(channel));
  message.insert(message.end(), packet.begin(), packet.end());
  // Posted work runs in order on the one thread, so a Send followed by a Close is still written. A
  // peer no longer in the table is ignored. The raw pointer holds because the handler lives inside
  // that Impl's own context.
  asio::post(impl_->io, [impl = impl_.get(), peer, message = std::move(message)]() mutable {
    const auto it = impl->open.find(peer);
    if (it != impl->open.end()) it->second->Queue(std::move(message));
  });
}

void WebSocketDoor::Close(PeerId peer) {
  asio::post(impl_->io, [impl = impl_.get(), peer] {
    const auto it = impl->open.find(peer);
    if (it != impl->open.end()) it->second->CloseAfterWrites();
  });
}

void WebSocketDoor::Drop(PeerId peer) {
  asio::post(impl_->io, [impl = impl_.get(), peer] {
    const auto it = impl->open.find(peer);
    // With tell off, the shard gets no Disconnected for a peer it dropped itself.
    if (it != impl->open.end()) it->second->Lost(false, /*tell=*/false);
  });
}

}  // namespace rumble::server

/*
 * Carries whole packets between a room client and the room service over the browser's WebSocket.
 * The browser calls free functions that pass each event to the transport given as their user
 * pointer. The transport turns it into a TransportEvent in a pending list, and the caller sees
 * nothing until Service hands that list over. A new address set by Retarget counts only from the
 * next Connect. One connection reports at most one Disconnected, whether it failed to start,
 * broke, closed or sent something malformed.
 */
#include "platform/net/websocket_transport.h"

#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>

#include <utility>

namespace rumble::net {
namespace {

EM_BOOL OpenCallback(int, const EmscriptenWebSocketOpenEvent*, void* self) {
  static_cast<WebSocketClientTransport*>(self)->OnOpen();
  return EM_TRUE;
}
EM_BOOL MessageCallback(int, const EmscriptenWebSocketMessageEvent* e, void* self) {
  static_cast<WebSocketClientTransport*>(self)->OnMessage(e->data, e->numBytes, e->isText);
  return EM_TRUE;
}
EM_BOOL ErrorCallback(int, const EmscriptenWebSocketErrorEvent*, void* self) {
  static_cast<WebSocketClientTransport*>(self)->OnClose("the WebSocket failed");
  return EM_TRUE;
}
EM_BOOL CloseCallback(int, const EmscriptenWebSocketCloseEvent* e, void* self) {
  std::string reason = e->reason;
  // A close may come without a reason; code 1006, for example, then reads "the WebSocket closed
  // (code 1006)".
  if (reason.empty()) reason = "the WebSocket closed (code " + std::to_string(e->code) + ")";
  static_cast<WebSocketClientTransport*>(self)->OnClose(reason);
  return EM_TRUE;
}

}  // namespace

std::string RetargetedUrl(const std::string& url, const std::string& host, uint16_t port) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const std::string name = url.substr(0, scheme);
  if (name != "ws" && name != "wss") return {};
  const size_t path = url.find('/', scheme + 3);
  return name + "://" + host + ":" + std::to_string(port) + (path == std::string::npos ? "/" : url.substr(path));
}

// home_ copies the url from options_, not from the moved-from parameter, so options_ must stay
// declared before home_.
WebSocketClientTransport::WebSocketClientTransport(WebSocketClientOptions options)
    : options_(std::move(options)), home_(options_.url) {}

WebSocketClientTransport::~WebSocketClientTransport() { Close(); }

void WebSocketClientTransport::Connect() {
  // Events left from an earlier connection must not pass for this one's, and a closedSeen_ still
  // true would swallow this connection's messages and its Disconnected.
  Close();
  pending_.clear();
  closedSeen_ = false;
  if (!emscripten_websocket_is_supported()) {
    // Connect returns nothing, so a failure to start also reaches the caller as a Disconnected
    // from Service.
    OnClose("this browser has no WebSockets");
    return;
  }
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = options_.url.c_str();
  attributes.protocols = nullptr;
  attributes.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
  if (socket <= 0) {
    OnClose("cannot open a WebSocket to " + options_.url);
    return;
  }
  socket_ = socket;
  emscripten_websocket_set_onopen_callback(socket_, this, OpenCallback);
  emscripten_websocket_set_onmessage_callback(socket_, this, MessageCallback);
  emscripten_websocket_set_onerror_callback(socket_, this, ErrorCallback);
  emscripten_websocket_set_onclose_callback(socket_, this, CloseCallback);
}

bool WebSocketClientTransport::Send(protocol::Channel channel, std::span<const uint8_t> packet) {
  // The limit is on the packet alone; the channel byte added below is not counted.
  if (!open_ || packet.size() > protocol::kMaxClientPacketBytes) return false;
  // Only sync packets give way to a backlog. With the default limit of 65536 bytes, 65536 waiting
  // still lets one through and 65537 does not.
  if (channel == protocol::Channel::Sync) {
    unsigned long long waiting = 0;
    emscripten_websocket_get_buffered_amount(socket_, &waiting);
    if (waiting > options_.syncBacklogBytes) return false;
  }
  std::vector<uint8_t> message;
  message.reserve(packet.size() + 1);
  message.push_back(static_cast<uint8_t>(channel));
  message.insert(message.end(), packet.begin(), packet.end());
  return emscripten_websocket_send_binary(socket_, message.data(), static_cast<uint32_t>(message.size())) ==
         EMSCRIPTEN_RESULT_SUCCESS;
}

void WebSocketClientTransport::Service(double now, std::vector<TransportEvent>& out) {
  (void)now;
  // The moved-from events must be cleared, or the next call would deliver them again without their
  // contents.
  for (TransportEvent& e : pending_) out.push_back(std::move(e));
  pending_.clear();
}

void WebSocketClientTransport::Disconnect() {
  Close();
  // Drops whatever arrived but was not yet collected, so that no event follows a Disconnect.
  pending_.clear();
}

bool WebSocketClientTransport::Retarget(const std::string& host, uint16_t port) {
  if (host.empty()) {
    options_.url = home_;
    return true;
  }
  // Built from home_, not from the current url, so repeated hops do not build on each other. On
  // failure the current url stays as it was.
  const std::string url = RetargetedUrl(home_, host, port);
  if (url.empty()) return false;
  options_.url = url;
  return true;
}

double WebSocketClientTransport::LinkTime(double now) const {
  (void)now;
  // The browser's clock counts milliseconds: 1500 becomes 1.5 seconds.
  return emscripten_get_now() / 1000.0;
}

void WebSocketClientTransport::OnOpen() {
  // Must come before the greeting, because Send refuses everything while open_ is false.
  open_ = true;
  // The hello goes first, before the game hears of the connection.
  if (!Greeting().empty()) Send(protocol::Channel::Reliable, Greeting());
  pending_.push_back({TransportEvent::Kind::Connected, protocol::Channel::Reliable, {}, {}});
}

void WebSocketClientTransport::OnMessage(const uint8_t* data, size_t size, bool text) {
  // Nothing is queued after a Disconnected, which stays the connection's last event.
  if (closedSeen_) return;
  // What the server sends is outside input too: a text message, one with no channel or an
  // unknown one, or one above the largest packet ends the link.
  if (text || size < 2 || data[0] >= protocol::kChannelCount || size - 1 > protocol::kMaxServerPacketBytes) {
    // The reason is recorded first; Close then detaches the callbacks, so the browser's own close
    // event adds nothing.
    OnClose("the room server sent a message that is no packet of ours");
    Close();
    return;
  }
  TransportEvent e;
  e.kind = TransportEvent::Kind::Received;
  e.channel = static_cast<protocol::Channel>(data[0]);
  // Skips the channel byte: a message of 5 bytes gives a packet of 4.
  e.bytes.assign(data + 1, data + size);
  pending_.push_back(std::move(e));
}

void WebSocketClientTransport::OnClose(const std::string& reason) {
  // A failing WebSocket raises an error and then a close; the first one to arrive supplies the
  // reason.
  if (closedSeen_) return;
  closedSeen_ = true;
  open_ = false;
  pending_.push_back({TransportEvent::Kind::Disconnected, protocol::Channel::Reliable, {}, reason});
}

void WebSocketClientTransport::Close() {
  if (socket_ > 0) {
    // No callback may reach this transport once it has let go of the socket.
    emscripten_websocket_set_onopen_callback(socket_, nullptr, nullptr);
    emscripten_websocket_set_onmessage_callback(socket_, nullptr, nullptr);
    emscripten_websocket_set_onerror_callback(socket_, nullptr, nullptr);
    emscripten_websocket_set_onclose_callback(socket_, nullptr, nullptr);
    emscripten_websocket_close(socket_, 1000, "bye");
    emscripten_websocket_delete(socket_);
  }
  // With the handle at 0 a further Close leaves the browser alone, so Connect, Disconnect and the
  // destructor can each call it regardless of state.
  socket_ = 0;
  open_ = false;
}

}  // namespace rumble::net

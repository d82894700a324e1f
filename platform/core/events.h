#pragma once
// Typed notifications. Listeners subscribe with a callback and get a token to
// unsubscribe; raising is safe while listeners come and go during the raise.
#include <cstdint>
#include <functional>
#include <vector>

namespace rumble {

using EventToken = uint64_t;

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  EventToken Subscribe(Handler handler) {
    const EventToken token = ++lastToken_;
    handlers_.push_back({token, std::move(handler)});
    return token;
  }
  void Unsubscribe(EventToken token) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->token == token) { handlers_.erase(it); return; }
    }
  }
  void Raise(Args... args) {
    // A snapshot of the tokens: a handler may unsubscribe itself or others.
    std::vector<EventToken> tokens;
    tokens.reserve(handlers_.size());
    for (auto& h : handlers_) tokens.push_back(h.token);
    for (EventToken t : tokens) {
      for (auto& h : handlers_) {
        if (h.token == t) { auto fn = h.fn; fn(args...); break; }
      }
    }
  }
  bool HasListeners() const { return !handlers_.empty(); }
  size_t ListenerCount() const { return handlers_.size(); }

 private:
  struct Entry { EventToken token; Handler fn; };
  std::vector<Entry> handlers_;
  EventToken lastToken_ = 0;
};

}  // namespace rumble

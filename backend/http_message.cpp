/*
 * Holds the lookups, reply writing and routing that the HTTP handlers share. Dispatch picks a
 * handler by the decoded path, and the handler reads the request through Param or Header and fills
 * the reply through Reply. Header names ignore case, while query keys and paths are compared
 * exactly.
 */
#include "backend/http_message.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <strings.h>

namespace rumble::backend {
namespace {

// Comparing lengths first keeps "Host" from matching "Hostname"; the views need not end in a zero,
// so the length also bounds the comparison.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

bool HttpRequest::HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }

// Header returns only the first match, so this is how a caller can notice a repeated header.
size_t HttpRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); }));
}

// A missing key and an empty value look the same to the caller: both give "".
std::string HttpRequest::Param(std::string_view key) const {
  for (const auto& [k, value] : params) {
    if (k == key) return value;
  }
  return {};
}

bool CaselessLess::operator()(std::string_view a, std::string_view b) const {
  const int c = strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
  // When one name is the start of the other, the shorter sorts first; without this "Content" and
  // "Content-Type" would count as the same key.
  return c != 0 ? c < 0 : a.size() < b.size();
}

void Reply(HttpReply& reply, int status, std::string body, const char* type) {
  reply.status = status;
  reply.body = std::move(body);
  // The map allows duplicates, so an older type is removed first. Other headers, such as a
  // Retry-After set beforehand, stay.
  reply.headers.erase("Content-Type");
  reply.headers.emplace("Content-Type", type);
}

std::string Json(const nlohmann::json& value) {
  // -1 means no line breaks, and false leaves non-ASCII text as UTF-8. With `replace`, invalid
  // bytes become U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Router::Has(std::string_view path) const {
  if (exact_.find(path) != exact_.end()) return true;
  return std::any_of(prefixes_.begin(), prefixes_.end(), [&](const auto& route) {
    // The path must be longer than the prefix, so "/ads/creative/" alone is no route. Dispatch
    // applies the same test, and the two must stay in step.
    return path.size() > route.first.size() && path.compare(0, route.first.size(), route.first) == 0;
  });
}

bool Router::Dispatch(HttpRequest& request, HttpReply& reply) const {
  if (const auto it = exact_.find(request.path); it != exact_.end()) {
    it->second(request, reply);
    return true;
  }
  // Prefixes are tried in the order they were added and the first match wins, so a longer prefix
  // must be registered before a shorter one that covers it.
  for (const auto& [prefix, handler] : prefixes_) {
    if (request.path.size() > prefix.size() && request.path.compare(0, prefix.size(), prefix) == 0) {
      request.rest = request.path.substr(prefix.size());
      handler(request, reply);
      return true;
    }
  }
  return false;
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must exist: "%4" at the end stays as it is, while "%4a" gives 4 * 16 + 10 = 74,
    // "J". Decoded output is not scanned again, so "%2541" becomes "%41".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // Only a literal plus turns into a space; "%2B" was handled above and remains a plus.
    out += plusIsSpace && c == '+' ? ' ' : c;
  }
  return out;
}

}  // namespace rumble::backend

// A request as the backend's routes see it and the reply they fill in, with the one way the
// backend writes a reply's body (text or JSON) and the table of routes by path.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rumble::backend {

inline constexpr char kTextType[] = "text/plain; charset=utf-8";
inline constexpr char kJsonType[] = "application/json; charset=utf-8";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;   // as it came: "/path?key=value&..."
  std::string path;     // the target's path, percent-decoded
  HeaderList params;    // the query's keys and values, percent-decoded ("+" is a space), in order
  HeaderList headers;   // in order, names as sent
  std::string remoteAddress;
  std::string rest;     // under a prefix route: what follows the prefix

  // The first header of that name (any case), "" when there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  size_t HeaderCount(std::string_view name) const;
  // The first value of that query key, "" when there is none.
  std::string Param(std::string_view key) const;
};

// Header names compared without case, in the order a reply writes them.
struct CaselessLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::multimap<std::string, std::string, CaselessLess> headers;  // Content-Type among them
  bool headOnly = false;     // a reply to HEAD: its head with the body's length, not the body
  bool closeAfter = false;   // the connection ends once this reply is written
};

// Sets a reply's status, body and type (plain text unless told).
void Reply(HttpReply& reply, int status, std::string body, const char* type = kTextType);

// `value` as compact JSON. Stored names are checked UTF-8, but a database filled by other
// means must not be able to take a request down: what cannot be encoded is replaced.
std::string Json(const nlohmann::json& value);

using Handler = std::function<void(const HttpRequest&, HttpReply&)>;

// GET routes by exact path, and by prefix for the folders of files under one path.
class Router {
 public:
  void Get(std::string path, Handler handler) { exact_[std::move(path)] = std::move(handler); }
  // `prefix` ends with "/"; the request's `rest` is what follows it (never empty).
  void GetUnder(std::string prefix, Handler handler) { prefixes_.emplace_back(std::move(prefix), std::move(handler)); }

  // True when a route takes this path.
  bool Has(std::string_view path) const;
  // Runs the route of the request's path; false when none matches (the reply untouched).
  bool Dispatch(HttpRequest& request, HttpReply& reply) const;

 private:
  std::map<std::string, Handler, std::less<>> exact_;
  std::vector<std::pair<std::string, Handler>> prefixes_;
};

// Percent-decodes `text` ("+" as a space when `plusIsSpace`); a "%" without two hex digits
// stays as it is.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace rumble::backend

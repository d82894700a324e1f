// Raw bytes as a client would send them on one connection, through the backend's request
// limits, its parsing, the checks in front of the routes and every route, with a real
// database in a temporary folder: none of it may crash, and every request gets an answer.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "protocol/web_api.h"
#include "backend/service.h"

namespace {

std::string folder;

rumble::backend::BackendService& Service() {
  static std::unique_ptr<rumble::backend::BackendService> service = [] {
    spdlog::set_level(spdlog::level::off);
    char dir[] = "/tmp/fuzz_backend_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    folder = dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    rumble::backend::BackendOptions options;
    options.dbPath = (std::filesystem::path(dir) / "backend.db").string();
    options.credential = "game:fuzz";
    options.passwordCost = rumble::backend::MinimumPasswordCost();
    options.fullSync = false;
    options.accessLog = false;
    auto s = std::make_unique<rumble::backend::BackendService>(options);
    std::string error;
    if (!s->Open(&error)) std::abort();
    return s;
  }();
  return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // "@A" in the input stands for a valid Authorization header value, so the fuzzer reaches
  // past authentication without guessing a base64 credential.
  static const std::string auth = rumble::web_api::BasicAuthorization("game:fuzz");
  std::string request;
  request.reserve(size + 32);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '@' && i + 1 < size && data[i + 1] == 'A') {
      request += auth;
      ++i;
    } else {
      request += static_cast<char>(data[i]);
    }
  }
  const std::string reply = Service().Exchange(request);
  if (!reply.empty() && reply.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  return 0;
}

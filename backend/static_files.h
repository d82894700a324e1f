// A folder of files served as they are, for the game's web build: each with its type, gzip
// when the client takes it (a precompressed NAME.gz next to the file, or compressed once on
// the fly and kept), and validators (ETag, Last-Modified) so that a browser asks again
// cheaply. Only regular files inside the folder are served: no "..", no hidden names, and
// no link that leads out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/http_message.h"

namespace rumble::backend {

class StaticFiles {
 public:
  // `root` must be a folder; `error` says why not.
  static std::unique_ptr<StaticFiles> Open(const std::filesystem::path& root, std::string* error);

  // Answers a GET or HEAD of `request.path` ("/" and "/dir/" stand for index.html); false
  // when there is no such file (the reply untouched).
  bool Serve(const HttpRequest& request, HttpReply& reply);

  // The type a file is served with, by its extension.
  static std::string TypeOf(const std::filesystem::path& file);

  static constexpr size_t kMaxFileBytes = 64u << 20;      // larger files are not served
  static constexpr size_t kCompressedCacheBytes = 64u << 20;

 private:
  explicit StaticFiles(std::filesystem::path root) : root_(std::move(root)) {}
  // The file under the root that `path` names, if it is one we serve.
  std::optional<std::filesystem::path> Resolve(std::string_view path) const;
  // The gzip form of a file's bytes, compressed once per version of the file.
  std::shared_ptr<const std::string> Compressed(const std::string& key, const std::string& bytes);

  std::filesystem::path root_;  // canonical
  std::mutex cacheMutex_;
  std::list<std::string> cacheOrder_;  // least recently used first
  std::map<std::string, std::pair<std::shared_ptr<const std::string>, std::list<std::string>::iterator>> cache_;
  size_t cacheBytes_ = 0;
};

// `bytes` in gzip form; empty when zlib fails.
std::string Gzip(std::string_view bytes);

}  // namespace rumble::backend

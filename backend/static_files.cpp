/*
 * Turns a request path into a regular file under one root folder and answers with its bytes, their
 * gzip form, or a 304 without a body. Serve drives it: Resolve finds the file, VersionOf measures
 * it, the ETag built from that decides on the 304, and only then is content read. For a client
 * that takes gzip, a ready .gz beside the file comes first, then the in-memory cache, then the
 * plain bytes. Request threads share that cache under a mutex.
 */
#include "backend/static_files.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace rumble::backend {
namespace {

namespace fs = std::filesystem;

// The size and the nanoseconds go into the ETag, and the nanoseconds also tell whether a .gz is
// current; the whole seconds are for Last-Modified.
struct FileVersion {
  size_t size = 0;
  int64_t modifiedNs = 0;
  time_t modified = 0;
};

std::optional<FileVersion> VersionOf(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Widened to 64 bits before multiplying; nanoseconds since 1970 fit an int64_t until the year
  // 2262.
  return FileVersion{static_cast<size_t>(info.st_size),
                     int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec, info.st_mtim.tv_sec};
}

std::optional<std::string> ReadFile(const fs::path& file, size_t size) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that shrank since it was measured gives nothing, rather than a body padded with NULs.
  if (static_cast<size_t>(in.gcount()) != size) return std::nullopt;
  return bytes;
}

std::string HttpDate(time_t when) {
  std::tm utc{};
  // gmtime_r fills the caller's struct, where gmtime would share one buffer between request
  // threads.
  gmtime_r(&when, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// True when an Accept-Encoding value takes gzip (named, or "*", and not with q=0).
bool TakesGzip(std::string_view accept) {
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    // "br, gzip;q=0.5" takes two rounds: "br" is passed over, then "gzip" with 0.5 is accepted.
    std::string_view item = Trim(accept.substr(0, comma));
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    const auto semicolon = item.find(';');
    const std::string_view coding = Trim(item.substr(0, semicolon));
    if (coding != "gzip" && coding != "*") continue;
    if (semicolon != std::string_view::npos) {
      std::string_view q = Trim(item.substr(semicolon + 1));
      // strtod needs a terminated string, hence the copy. It gives 0 for text that is no number,
      // so such a q counts as a refusal.
      if (q.rfind("q=", 0) == 0 && std::strtod(std::string(q.substr(2)).c_str(), nullptr) <= 0) continue;
    }
    return true;
  }
  return false;
}

// Tests prefixes where a charset may follow, as in "text/css; charset=utf-8". Images other than
// SVG, sound, video and fonts go out as they are.
bool Compressible(const std::string& type) {
  return type.rfind("text/", 0) == 0 || type.rfind("application/javascript", 0) == 0 ||
         type.rfind("application/json", 0) == 0 || type == "application/wasm" || type == "image/svg+xml" ||
         type == "application/octet-stream";
}

// True when any ETag of an If-None-Match value is `etag` (weakly compared) or "*".
bool Matches(std::string_view ifNoneMatch, std::string_view etag) {
  const auto strip = [](std::string_view tag) { return tag.rfind("W/", 0) == 0 ? tag.substr(2) : tag; };
  while (!ifNoneMatch.empty()) {
    const auto comma = ifNoneMatch.find(',');
    const std::string_view tag = Trim(ifNoneMatch.substr(0, comma));
    // Both sides lose their W/ first, so "W/\"ff-1000\"" and "\"ff-1000\"" are the same tag.
    if (tag == "*" || strip(tag) == strip(etag)) return true;
    if (comma == std::string_view::npos) break;
    ifNoneMatch.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string Gzip(std::string_view bytes) {
  z_stream zs{};
  // 15 + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the worst-case size for this stream's settings, so the single Z_FINISH call
  // below has room to finish.
  std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string();
}

std::unique_ptr<StaticFiles> StaticFiles::Open(const fs::path& root, std::string* error) {
  std::error_code ec;
  // Resolve compares canonical paths by prefix, so the root must be canonical too, with its links
  // resolved.
  const fs::path canonical = fs::canonical(root, ec);
  if (ec || !fs::is_directory(canonical, ec)) {
    *error = "the web folder " + root.string() + " is not a folder";
    return nullptr;
  }
  return std::unique_ptr<StaticFiles>(new StaticFiles(canonical));
}

std::string StaticFiles::TypeOf(const fs::path& file) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},   {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},     {".json", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},   {".map", "application/json; charset=utf-8"},
      {".wasm", "application/wasm"},           {".data", "application/octet-stream"},
      {".png", "image/png"},                   {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                 {".gif", "image/gif"},
      {".svg", "image/svg+xml"},               {".ico", "image/x-icon"},
      {".webp", "image/webp"},                 {".webm", "video/webm"},
      {".ogg", "audio/ogg"},                   {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},                  {".ttf", "font/ttf"},
      {".woff", "font/woff"},                  {".woff2", "font/woff2"},
  };
  std::string extension = file.extension().string();
  // The lower-casing makes "LOGO.PNG" an image/png. The cast matters because tolower is undefined
  // for negative values, which a plain char can hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = types.find(extension);
  return it != types.end() ? it->second : "application/octet-stream";
}

// Checks the path's text segment by segment, then checks where it really leads on disk. "/maps/"
// becomes maps/index.html and "/" becomes index.html; "/a//b" is refused for its empty segment,
// and "/maps" without the slash fails as a folder.
std::optional<fs::path> StaticFiles::Resolve(std::string_view path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  fs::path relative;
  std::string_view rest = path.substr(1);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // No climbing, no hidden names (".git", a ".gz" of its own), no bytes a path cannot hold.
    if (segment.empty() || segment.front() == '.' || segment.find('\0') != std::string_view::npos ||
        segment.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    relative /= std::string(segment);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (path.back() == '/') relative /= "index.html";
  std::error_code ec;
  // canonical follows every link and fails when the file does not exist, so a missing file ends
  // here.
  const fs::path file = fs::canonical(root_ / relative, ec);
  if (ec) return std::nullopt;
  // A link may lead anywhere: what it leads to must still be inside the folder.
  const std::string rootText = root_.string() + "/";
  // The slash at the end of rootText keeps a sibling out: with the root /srv/web, the file
  // /srv/web2/a does not match "/srv/web/".
  if (file.string().rfind(rootText, 0) != 0) return std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

// Compresses outside the lock, so that a slow file does not hold up other requests. The shared
// pointer keeps the bytes alive for a reply even when the entry is evicted meanwhile.
std::shared_ptr<const std::string> StaticFiles::Compressed(const std::string& key, const std::string& bytes) {
  {
    std::lock_guard lock(cacheMutex_);
    if (auto it = cache_.find(key); it != cache_.end()) {
      // Moves the key to the most recently used end; splice keeps the iterator stored in cache_
      // valid.
      cacheOrder_.splice(cacheOrder_.end(), cacheOrder_, it->second.second);
      return it->second.first;
    }
  }
  auto compressed = std::make_shared<const std::string>(Gzip(bytes));
  // A failed or oversized result is handed back but not kept. This also means that a new entry
  // fits the cache by itself.
  if (compressed->empty() || compressed->size() > kCompressedCacheBytes) return compressed;
  std::lock_guard lock(cacheMutex_);
  // Returning here also avoids a second key in cacheOrder_ and counting the bytes twice.
  if (cache_.count(key)) return compressed;  // another request compressed it meanwhile
  cacheOrder_.push_back(key);
  cache_.emplace(key, std::make_pair(compressed, std::prev(cacheOrder_.end())));
  cacheBytes_ += compressed->size();
  // Drops the least recently used entries until the total fits. The new entry is last in line and
  // fits alone, so it survives.
  while (cacheBytes_ > kCompressedCacheBytes && !cacheOrder_.empty()) {
    const auto oldest = cache_.find(cacheOrder_.front());
    cacheBytes_ -= oldest->second.first->size();
    cache_.erase(oldest);
    cacheOrder_.pop_front();
  }
  return compressed;
}

bool StaticFiles::Serve(const HttpRequest& request, HttpReply& reply) {
  const auto file = Resolve(request.path);
  if (!file) return false;
  const auto version = VersionOf(*file);
  // Files are read into memory whole, so the limit also bounds what one request can take.
  if (!version || version->size > kMaxFileBytes) return false;
  const std::string type = TypeOf(*file);
  char tag[64];
  // Size 255 modified at 4096 ns gives W/"ff-1000". The tag is weak because the plain and gzip
  // bodies of one version share it.
  std::snprintf(tag, sizeof tag, "W/\"%zx-%llx\"", version->size, static_cast<unsigned long long>(version->modifiedNs));
  // The game's files keep their names from one build to the next: a browser keeps them but
  // asks each time whether they changed, which costs a 304 when they did not.
  reply.headers.emplace("Cache-Control", "no-cache");
  reply.headers.emplace("ETag", tag);
  reply.headers.emplace("Last-Modified", HttpDate(version->modified));
  reply.headers.emplace("X-Content-Type-Options", "nosniff");
  // Isolated from other origins, so that the page may use threads (SharedArrayBuffer).
  reply.headers.emplace("Cross-Origin-Opener-Policy", "same-origin");
  reply.headers.emplace("Cross-Origin-Embedder-Policy", "require-corp");
  const bool compressible = Compressible(type);
  // Set before the 304 check and for plain replies too, so that caches keep the two forms apart.
  if (compressible) reply.headers.emplace("Vary", "Accept-Encoding");
  if (Matches(request.Header("If-None-Match"), tag)) {
    reply.status = 304;
    return true;
  }
  const bool gzip = compressible && TakesGzip(request.Header("Accept-Encoding"));
  if (gzip) {
    fs::path packed = *file;
    // += extends the name itself, "app.js" to "app.js.gz", where /= would add a path component.
    packed += ".gz";
    // A .gz older than its file may hold the content of an earlier build, so it is passed over;
    // equal times are accepted.
    if (const auto packedVersion = VersionOf(packed);
        packedVersion && packedVersion->size <= kMaxFileBytes && packedVersion->modifiedNs >= version->modifiedNs) {
      if (auto bytes = ReadFile(packed, packedVersion->size)) {
        Reply(reply, 200, std::move(*bytes), type.c_str());
        reply.headers.emplace("Content-Encoding", "gzip");
        return true;
      }
    }
  }
  auto bytes = ReadFile(*file, version->size);
  if (!bytes) return false;
  if (gzip) {
    // The tag in the key gives a changed file a new entry, while the old one ages out of the
    // cache.
    const auto compressed = Compressed(file->string() + "\n" + tag, *bytes);
    // Gzip adds a header and trailer, so a tiny file can grow; then the plain bytes go out.
    if (!compressed->empty() && compressed->size() < bytes->size()) {
      Reply(reply, 200, *compressed, type.c_str());
      reply.headers.emplace("Content-Encoding", "gzip");
      return true;
    }
  }
  Reply(reply, 200, std::move(*bytes), type.c_str());
  return true;
}

}  // namespace rumble::backend

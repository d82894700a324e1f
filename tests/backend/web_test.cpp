// The web build served next to the API (--web) and pages of another origin calling the API
// (--cors), as a browser asks for them.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "backend/static_files.h"
#include "backend_fixture.h"

namespace rumble::backend::testing {
namespace {

namespace fs = std::filesystem;

// Sends hand-written HTTP requests to the service and checks the replies down to single headers.
// WebTest::Customise lays out a small web folder, with a hidden file and a link leading out of it,
// and points the options at it. Browse then builds a request, passes it to the service's Exchange
// and has ParseReply split the answer into a RawReply. Header names are stored in lower case, so
// the tests look them up that way. A reply that lacks a status line or a finished head keeps
// status 0, which fails the status checks.
struct RawReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

RawReply ParseReply(const std::string& raw) {
  RawReply reply;
  const auto end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  size_t at = raw.find("\r\n") + 2;
  // The last field's CRLF is the one found at `end`, so after it `at` is end + 2 and the loop
  // stops short of the body.
  while (at < end) {
    const size_t line = raw.find("\r\n", at);
    const std::string field = raw.substr(at, line - at);
    const auto colon = field.find(": ");
    std::string name = field.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A repeated field is joined with ", ". The right side is evaluated before headers[name]
    // creates the entry, so the count is still 0 for a first value and no separator goes in front
    // of it.
    reply.headers[name] += (reply.headers.count(name) ? ", " : "") + field.substr(colon + 2);
    at = line + 2;
  }
  reply.body = raw.substr(end + 4);
  return reply;
}

// Inflates in a single call into a 1 MiB buffer. Data that is damaged, cut short or larger than
// that does not reach Z_STREAM_END and comes back as "(not gzip)", so a failure cannot pass for an
// empty body.
std::string Gunzip(const std::string& bytes) {
  z_stream zs{};
  // 15 is the largest window; adding 16 makes zlib accept the gzip wrapper alone, so a bare zlib
  // stream fails.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return {};
  std::string out(1 << 20, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? out : "(not gzip)";
}

// Parent folders come first because ofstream does not create them. The stream is a temporary, so
// the file is closed when the statement ends.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

class WebTest : public BackendTest {
 protected:
  void Customise(BackendOptions& options) override {
    const fs::path web = dir_.path() / "web";
    Write(web / "index.html", "<!doctype html><title>Rune Rumble</title>");
    wasm_ = "\0asm" + std::string(5000, 'w');
    Write(web / "rumble.wasm", wasm_);
    Write(web / "rumble.js", std::string(3000, 'j'));
    // The text differs from rumble.js itself, so the body shows which of the two files was served.
    Write(web / "rumble.js.gz", Gzip("precompressed"));
    Write(web / "sub" / "index.html", "sub");
    Write(web / ".hidden", "hidden");
    Write(dir_.path() / "outside.txt", "outside");
    // The link's own path stays inside the folder while its target does not, so checking the text
    // of the path would not be enough to refuse it.
    fs::create_symlink(dir_.path() / "outside.txt", web / "out.txt");
    options.webDir = web.string();
    options.corsOrigin = "https://play.example";
  }

  // `extra` holds whole header lines, each with its own CRLF; the CRLF added after it closes the
  // head. No credential is sent unless `extra` carries one.
  RawReply Browse(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return ParseReply(service_->Exchange(method + " " + target + " HTTP/1.1\r\nHost: b\r\n" + extra + "\r\n"));
  }

  std::string wasm_;
};

TEST_F(WebTest, TheWebBuildIsServedWithItsTypesCompressionAndValidators) {
  RawReply page = Browse("/?room=ABCD");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>Rune Rumble</title>");
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(page.headers["cache-control"], "no-cache");
  EXPECT_FALSE(page.headers["etag"].empty());
  EXPECT_FALSE(page.headers["last-modified"].empty());
  // Browsers want this pair of headers before they treat a page as cross-origin isolated, which
  // shared memory between threads depends on.
  EXPECT_EQ(page.headers["cross-origin-opener-policy"], "same-origin");
  EXPECT_EQ(page.headers["cross-origin-embedder-policy"], "require-corp");

  // Compressed on the fly for a client that takes gzip, and only then.
  RawReply packed = Browse("/rumble.wasm", "Accept-Encoding: deflate, gzip;q=0.8\r\n");
  EXPECT_EQ(packed.headers["content-type"], "application/wasm");
  EXPECT_EQ(packed.headers["content-encoding"], "gzip");
  EXPECT_LT(packed.body.size(), wasm_.size());
  EXPECT_EQ(Gunzip(packed.body), wasm_);
  // No header, gzip with a weight of 0 (which means "not acceptable") and another coding alone all
  // get the plain bytes. Vary is still due, or a shared cache could hand one client's form to
  // another.
  for (const char* accept : {"", "Accept-Encoding: gzip;q=0\r\n", "Accept-Encoding: br\r\n"}) {
    RawReply plain = Browse("/rumble.wasm", accept);
    EXPECT_EQ(plain.body, wasm_) << accept;
    EXPECT_EQ(plain.headers.count("content-encoding"), 0u) << accept;
    EXPECT_EQ(plain.headers["vary"], "Accept-Encoding") << accept;
  }
  // A precompressed NAME.gz is served as it is.
  RawReply js = Browse("/rumble.js", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(js.headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(Gunzip(js.body), "precompressed");

  // Asked again with its ETag: not modified, no body.
  RawReply again = Browse("/rumble.wasm", "If-None-Match: " + packed.headers["etag"] + "\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  // HEAD: the head alone.
  RawReply head = Browse("/sub/", "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "3");
  EXPECT_EQ(head.body, "");
}

TEST_F(WebTest, OnlyFilesInsideTheFolderAreServedAndTheApiStillAsksForTheCredential) {
  // Parent steps plain and percent-encoded, a hidden file, the link out, a folder without its
  // slash, a doubled slash and an encoded NUL all get the same 404 as a missing file.
  for (const char* target : {"/../outside.txt", "/%2e%2e/outside.txt", "/sub/..%2F..%2Foutside.txt", "/.hidden",
                             "/out.txt", "/nothing.html", "/sub", "//index.html", "/index.html%00.png"}) {
    EXPECT_EQ(Browse(target).status, 404) << target;
  }
  EXPECT_EQ(Browse("/getdata.php").status, 401);
  EXPECT_EQ(Call("/getdata.php").status, 200);
  EXPECT_EQ(Browse("/index.html", "", "POST").status, 405);
}

TEST_F(WebTest, APageOfTheAllowedOriginMayCallTheApi) {
  const std::string preflight =
      "Origin: https://play.example\r\nAccess-Control-Request-Method: GET\r\n"
      "Access-Control-Request-Headers: authorization\r\n";
  // A browser sends no credential with a preflight, so this must be answered ahead of the check
  // that gives 401.
  RawReply allowed = Browse("/getdata.php", preflight, "OPTIONS");
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.headers["access-control-allow-origin"], "https://play.example");
  EXPECT_EQ(allowed.headers["access-control-allow-methods"], "GET");
  EXPECT_EQ(allowed.headers["access-control-allow-headers"], "Authorization");
  EXPECT_EQ(allowed.headers.count("content-length"), 0u);
  // Another origin is told nothing more than before.
  RawReply other = Browse("/getdata.php", "Origin: https://elsewhere.example\r\nAccess-Control-Request-Method: GET\r\n",
                                "OPTIONS");
  EXPECT_EQ(other.status, 405);
  EXPECT_EQ(other.headers.count("access-control-allow-origin"), 0u);
  // The call itself carries the origin's permission, refused or not.
  RawReply call = Browse("/getdata.php", "Origin: https://play.example\r\nAuthorization: " +
                                                   web_api::BasicAuthorization(kCredential) + "\r\n");
  EXPECT_EQ(call.status, 200);
  EXPECT_EQ(call.headers["access-control-allow-origin"], "https://play.example");
  // Without this header on the refusal, the browser would keep the reply from the page.
  EXPECT_EQ(Browse("/getdata.php", "Origin: https://play.example\r\n").headers["access-control-allow-origin"],
            "https://play.example");
}

}  // namespace
}  // namespace rumble::backend::testing

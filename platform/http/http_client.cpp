/*
 * Performs one blocking GET with libcurl and returns the status, reason phrase and body, or an
 * error text. HttpGet sets up a new handle, and while curl_easy_perform runs, curl calls OnHeader
 * and OnBody, which fill the result through a shared Transfer. A failed transfer has its partial
 * status, reason and body emptied, so the caller sees just the error.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace rumble::http {
namespace {

// Lives on HttpGet's stack for the length of the transfer. tooLarge lets HttpGet tell its own size
// limit from other write errors.
struct Transfer {
  HttpResult* result;
  bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Checked before appending, so the body never passes the limit; a body of exactly kMaxBodyBytes
  // is accepted.
  if (transfer->result->body.size() + bytes > kMaxBodyBytes) {
    transfer->tooLarge = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  transfer->result->body.append(data, bytes);
  return bytes;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found").
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // The reason starts after the second space, so a line such as "HTTP/2 200" without one gives
    // an empty reason.
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    transfer->result->reason =
        second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
  }
  return bytes;
}

void InitCurlOnce() {
  static std::once_flag once;
  // Global initialisation is not thread-safe in every libcurl build, so call_once lets several
  // threads make their first request together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpResult HttpGet(const std::string& url, const std::vector<Header>& headers,
                   std::chrono::milliseconds timeout) {
  InitCurlOnce();
  HttpResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "cannot start an HTTP request";
    return result;
  }
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    // curl copies the string, so line may go at the end of each pass, but the list must outlive
    // the transfer.
    list = curl_slist_append(list, line.c_str());
  }
  Transfer transfer{&result};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // time-outs must not raise signals in threads
  // A redirect is returned as it is, for example with status 302, and not followed.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");

  const CURLcode code = curl_easy_perform(curl);
  // CURLE_OK means the exchange completed, so a 404 or 500 also lands here with its status and
  // body.
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
  } else {
    result.status = 0;
    result.reason.clear();
    result.body.clear();
    if (transfer.tooLarge) {
      result.error = "the reply is larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    } else {
      // Prefers curl's detailed message; the buffer starts empty, so an untouched one falls back
      // to the general text for the code.
      result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    }
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace rumble::http

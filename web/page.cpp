/*
 * Gathers what the page supplies at start-up. The query string and browser traits are read
 * synchronously through small JavaScript functions, whose strings arrive as heap copies that Take
 * turns into std::string. The settings file is instead fetched asynchronously and handed to a
 * callback. BackendUrl combines both sources, so it needs the loaded config for its middle choice.
 */
#include "web/page.h"

#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace rumble::web {
namespace {

// One query parameter of the page's address ("" when absent), as UTF-8.
EM_JS(char*, QueryParameter, (const char* name), {
  const value = new URLSearchParams(window.location.search).get(UTF8ToString(name)) || "";
  return allocateUTF8(value);
});

EM_JS(char*, DefaultServerUrl, (), {
  const scheme = window.location.protocol === "https:" ? "wss:" : "ws:";
  return allocateUTF8(scheme + "//" + window.location.host + "/ws");
});

EM_JS(char*, PageOrigin, (), { return allocateUTF8(window.location.origin); });

EM_JS(int, HasTouchScreen, (), {
  return ("ontouchstart" in window) || (navigator.maxTouchPoints || 0) > 0 ? 1 : 0;
});

// Takes ownership of a string allocated by allocateUTF8 and frees it, so a pointer may pass
// through here only once; null gives "".
std::string Take(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

using SettingsDone = std::function<void(config::ConfigLoad)>;

// The settings file as fetched: parsed from a copy in the page's memory file system, with no
// environment (a page has none).
config::ConfigLoad ParseInstallationFile(std::string_view bytes) {
  const char* copy = "/rumble-installation.toml";
  if (FILE* f = std::fopen(copy, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // LoadConfig is given a path, not bytes, hence the copy, which must exist until parsing ends.
  config::ConfigLoad load = config::LoadConfig(copy, [](const std::string&) { return std::optional<std::string>(); });
  std::remove(copy);
  return load;
}

void InstallationFetched(emscripten_fetch_t* fetch) {
  // Reclaims the callback that LoadInstallationSettings put on the heap, so it is freed on return.
  std::unique_ptr<SettingsDone> done(static_cast<SettingsDone*>(fetch->userData));
  config::ConfigLoad load;
  if (fetch->status == 200) {
    load = ParseInstallationFile(std::string_view(fetch->data, static_cast<size_t>(fetch->numBytes)));
  } else {
    load.problems.push_back(std::string("the page is served without its ") + kInstallationFile +
                            " (HTTP " + std::to_string(fetch->status) +
                            "): the backend is asked without a credential and will refuse");
  }
  // Frees fetch->data, which the parser's view points into, so it has to follow the parsing.
  emscripten_fetch_close(fetch);
  (*done)(std::move(load));
}

}  // namespace

PageSettings ReadPageSettings() {
  PageSettings s;
  s.mode = Take(QueryParameter("mode"));
  s.room = Take(QueryParameter("room"));
  s.server = Take(QueryParameter("server"));
  if (s.server.empty()) s.server = Take(DefaultServerUrl());
  s.backend = Take(QueryParameter("backend"));
  s.touch = HasTouchScreen() != 0;
  return s;
}

void LoadInstallationSettings(SettingsDone done) {
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = 10000;
  attr.userData = new SettingsDone(std::move(done));
  attr.onsuccess = InstallationFetched;
  // Sharing one handler means done is also called, and freed, when the fetch fails.
  attr.onerror = InstallationFetched;
  emscripten_fetch(&attr, kInstallationFile);
}

std::string BackendUrl(const PageSettings& page, const config::Config& installed) {
  // The first non-empty choice wins; trailing slashes are then stripped, so "/api//" becomes
  // "/api".
  std::string url = !page.backend.empty() ? page.backend : !installed.url.empty() ? installed.url : Take(PageOrigin());
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace rumble::web

#include "web/page.h"

#include <emscripten/emscripten.h>

#include <cstdlib>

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

std::string Take(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

}  // namespace

PageSettings ReadPageSettings() {
  PageSettings s;
  s.mode = Take(QueryParameter("mode"));
  s.room = Take(QueryParameter("room"));
  s.server = Take(QueryParameter("server"));
  if (s.server.empty()) s.server = Take(DefaultServerUrl());
  s.backend = Take(QueryParameter("backend"));
  if (s.backend.empty()) s.backend = Take(PageOrigin());
  s.touch = HasTouchScreen() != 0;
  return s;
}

}  // namespace rumble::web

/*
 * Lets page JavaScript look up a widget by name: the installed window function calls the exported
 * C function, which returns the widget's state as JSON. The stored getter is called on each
 * lookup, so a replaced engine is picked up.
 */
#include "web/widget_probe.h"

#include <emscripten/emscripten.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rumble::web {
namespace {

std::function<Engine*()>& Current() {
  static std::function<Engine*()> current;
  return current;
}

EM_JS(void, InstallProbe, (), {
  window.rumbleWidget = (name) => {
    const text = allocateUTF8(String(name));
    const answer = UTF8ToString(_rumble_widget_probe(text));
    _free(text);
    return answer ? JSON.parse(answer) : null;
  };
});

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* rumble_widget_probe(const char* name) {
  // Static so the returned pointer outlives the call; the next call overwrites it, so JavaScript
  // copies it at once with UTF8ToString.
  static std::string answer;
  answer.clear();
  Engine* engine = Current() ? Current()() : nullptr;
  GameObject* object = engine && name ? engine->Find(name) : nullptr;
  Widget* widget = object ? object->GetComponent<Widget>() : nullptr;
  // The empty string is falsy in JavaScript, so the page gets null.
  if (!widget) return answer.c_str();
  const ScreenRect r = widget->screenRect();
  std::string text;
  if (const auto* t = dynamic_cast<const Text*>(widget)) text = t->text;
  else if (const auto* f = dynamic_cast<const InputField*>(widget)) text = f->shownText();
  else if (const Text* label = object->GetComponentInChildren<Text>()) text = label->text;
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default would throw.
  answer = nlohmann::json{{"shown", widget->shown()}, {"x", r.min.x}, {"y", r.min.y}, {"w", r.size().x},
                          {"h", r.size().y}, {"text", text}}
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return answer.c_str();
}

void ExposeWidgets(std::function<Engine*()> engine) {
  Current() = std::move(engine);
  InstallProbe();
}

}  // namespace rumble::web

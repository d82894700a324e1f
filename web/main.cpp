// The game in a browser page. `?mode=practice` plays against bots with the room service in
// the page; otherwise the game's own menus go online, as the desktop's `rumble play` does:
// the room server over a WebSocket, the web backend over the page's fetch, `?room=CODE`
// joining a shared room at once. The profile (settings, saved login) lives in the browser's
// IndexedDB. The browser drives the frames (requestAnimationFrame); nothing here blocks.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/content.h"
#include "app/game_ads.h"
#include "app/game_client.h"
#include "app/local_match.h"
#include "app/room_link.h"
#include "menu/after_match_prompt.h"
#include "platform/audio/openal_audio.h"
#include "platform/config/config.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/net/websocket_transport.h"
#include "platform/render/phone_keyboard.h"
#include "platform/render/window.h"
#include "platform/resources/resources.h"
#include "platform/storage/browser_profile.h"
#include "web/ads_trial.h"
#include "web/page.h"
#include "web/widget_probe.h"

namespace rumble::web {
namespace {

// The page's one profile, in the browser's IndexedDB.
constexpr char kProfileDir[] = "/profile";

// Everything a running page holds between frames.
struct Page {
  PageSettings settings;
  // Before the game starts: the stored profile and the installation's settings, both read in
  // the background.
  bool profileRead = false;
  bool installationRead = false;
  config::ConfigLoad installation;

  std::unique_ptr<app::LocalMatch> practice;
  std::unique_ptr<Engine> client;  // online
  Engine* engine = nullptr;        // the person's: the practice host, or the online client
  GameWindow* window = nullptr;
  std::unique_ptr<PhoneKeyboard> keyboard;
  Ref<AfterMatchPrompt> againPrompt;  // practice's offer in the lobby of the menu loaded last
  bool linkFollowed = false;
  bool failed = false;
  bool still = false;  // the frames come ten a second while nothing moves
  double lastFrame = 0;
  bool firstFrameTold = false;
};

// Tells the page that the game has drawn (its loading notice goes; tests wait for this).
EM_JS(void, TellFirstFrame, (), {
  if (typeof Module.onFirstFrame === "function") Module.onFirstFrame();
});

// Tells the page that the game cannot go on, with why (its error notice shows).
EM_JS(void, TellStopped, (const char* why), {
  if (typeof Module.onAbort === "function") Module.onAbort(UTF8ToString(why));
});

// Practice has no quitting in a page: the player's quit goes on to the menus online.
EM_JS(void, LeavePractice, (), {
  const query = new URLSearchParams(window.location.search);
  query.delete("mode");
  window.location.search = query.toString();
});

// A menu nobody touches stands still, as the desktop's window does: a second after the last
// event the page asks for ten frames a second instead of every display refresh (a phone's
// battery), and the next frame after an event goes back to the full rate.
void PaceFrames(Page& page, bool stillScene) {
  constexpr uint32_t kStillAfterMs = 1000;
  constexpr int kStillFrameMs = 100;
  const bool still = stillScene && page.window && page.window->msSinceLastEvent() >= kStillAfterMs;
  if (still == page.still) return;
  page.still = still;
  if (still) emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, kStillFrameMs);
  else emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
}

void Stop(Page& page, const std::string& why) {
  std::fprintf(stderr, "rumble: %s\n", why.c_str());
  page.failed = true;
  TellStopped(why.c_str());
}

bool OpenWindow(Page& page) {
  Engine& e = *page.engine;
  Engine::Scope scope(e);
  WindowSettings ws;
  ws.backdrop = app::LoadBackdrop(e);
  page.window = GameWindow::Open(e, ws);
  if (!page.window) {
    Stop(page, "the page cannot draw (no WebGL?)");
    return false;
  }
  // Web Audio: the browser lets it sound after the first tap or key.
  e.SetAudio(MakeAudio(e.resources().root(), &e.log()));
  if (page.settings.touch) page.keyboard = std::make_unique<PhoneKeyboard>();
  return true;
}

void StartPractice(Page& page) {
  app::LocalMatchOptions o;
  o.participants = 4;
  o.seed = RandomSeed();
  o.hostProfileDir = kProfileDir;
  o.hostInput = std::make_shared<ScriptedInput>();  // replaced by the window's keys
  o.hostMobileControls = page.settings.touch;
  // No backend of its own in the page: practice is played without accounts.
  page.practice = std::make_unique<app::LocalMatch>(o);
  page.engine = &page.practice->host();
  if (!OpenWindow(page)) return;
  if (!page.practice->Start(1.0f / 60)) Stop(page, "the practice match could not start: " + page.practice->failure());
}

void StartOnline(Page& page) {
  for (const auto& problem : page.installation.problems) std::fprintf(stderr, "rumble: %s\n", problem.c_str());
  const config::Config& installed = page.installation.config;
  net::WebSocketClientOptions link;
  link.url = page.settings.server;
  app::GameClientOptions o;
  o.name = "page";
  o.profileDir = kProfileDir;
  o.seed = RandomSeed();
  o.logToConsole = true;
  o.transport = std::make_unique<net::WebSocketClientTransport>(link);
  o.mobileControls = page.settings.touch;
  // Requests are answered between frames: the page never waits on the backend.
  o.backend = {BackendUrl(page.settings, installed), installed.backendCredential, installed.httpTimeout,
               /*background=*/true};
  std::printf("rumble: room server %s, backend %s\n", link.url.c_str(), o.backend.url.c_str());
  page.client = app::MakeGameClient(std::move(o));
  page.engine = page.client.get();
  {
    Engine::Scope scope(*page.engine);
    app::UseConfiguredAds(*page.engine, installed);
  }
  OpenWindow(page);
}

// `?mode=ads`: the installation's advertising on its own.
void StartTrial(Page& page) {
  const config::Config& installed = page.installation.config;
  page.client = StartAdsTrial({BackendUrl(page.settings, installed), installed.backendCredential, installed.httpTimeout,
                               /*background=*/true}, installed);
  page.engine = page.client.get();
  if (!page.engine) Stop(page, "the page cannot draw (no WebGL?)");
}

// The game starts once what it reads at its start is there: the stored profile, and for the
// menus online the installation's settings too.
bool ReadyToStart(const Page& page) {
  return page.profileRead && (page.settings.mode == "practice" || page.installationRead);
}

void Frame(void* arg) {
  Page& page = *static_cast<Page*>(arg);
  if (page.failed) return;
  if (!page.engine) {
    if (!ReadyToStart(page)) return;
    if (page.settings.mode == "practice") StartPractice(page);
    else if (page.settings.mode == "ads") StartTrial(page);
    else StartOnline(page);
    page.lastFrame = emscripten_get_now() / 1000.0;
    if (page.failed) return;
  }
  const double now = emscripten_get_now() / 1000.0;
  const float dt = std::clamp(static_cast<float>(now - page.lastFrame), 0.001f, 0.05f);
  page.lastFrame = now;
  Engine& me = *page.engine;
  if (page.practice) page.practice->Step(dt);
  else me.Step(dt);

  const bool inMenu = me.sceneName() == "Menu" && !me.sceneLoadPending();
  if (inMenu && page.practice && !page.againPrompt) {
    // Back in the menu after a match: its lobby offers another one.
    Engine::Scope scope(me);
    app::LocalMatch* practice = page.practice.get();
    page.againPrompt =
        Ref<AfterMatchPrompt>(AddAfterMatchPrompt(me, [practice] { practice->StartAgain(); }, page.settings.touch));
  }
  if (inMenu && !page.practice && !page.linkFollowed && !page.settings.room.empty()) {
    page.linkFollowed = true;
    Engine::Scope scope(me);
    app::FollowRoomLink(me, page.settings.room);
  }
  if (page.practice && me.quitRequested()) {
    page.failed = true;  // no more frames while the page goes
    LeavePractice();
    return;
  }
  if (page.client && me.quitRequested()) {
    // A page cannot close itself: the game ends here (its room link closes, so the others see
    // the player leave at once) and the page says so.
    page.failed = true;
    page.engine = nullptr;
    page.keyboard.reset();
    page.client.reset();
    TellStopped("you left the game");
    return;
  }
  if (page.keyboard) page.keyboard->Follow(me);
  PaceFrames(page, inMenu && !me.Find("PleaseWatchVideo"));
  if (!page.firstFrameTold) {
    page.firstFrameTold = true;
    TellFirstFrame();
  }
}

}  // namespace
}  // namespace rumble::web

int main() {
  using namespace rumble::web;
  auto* page = new Page();  // lives as long as the page
  page->settings = ReadPageSettings();
  ExposeWidgets([page] { return page->engine; });
  rumble::MountBrowserProfile(kProfileDir, [page](const std::string& error) {
    if (!error.empty()) std::fprintf(stderr, "rumble: %s; the profile lasts for this visit only\n", error.c_str());
    page->profileRead = true;
  });
  if (page->settings.mode != "practice") {
    LoadInstallationSettings([page](rumble::config::ConfigLoad load) {
      page->installation = std::move(load);
      page->installationRead = true;
    });
  }
  emscripten_set_main_loop_arg(Frame, page, 0, false);
  return 0;
}

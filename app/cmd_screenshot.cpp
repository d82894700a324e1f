// `rumble --headless --screenshot FILE --at SECONDS`: steps the game on the
// simulated clock to that moment and writes the frame as a PNG, drawn by the
// software renderer (no display needed).
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "base/option_checks.h"
#include "base/text.h"
#include "app/commands.h"
#include "app/game_ads.h"
#include "app/game_client.h"
#include "app/content.h"
#include "app/local_match.h"
#include "app/table_backend.h"
#include "app/showcase_scene.h"
#include "match/game_manager.h"
#include "menu/menu_ui.h"
#include "menu/after_match_prompt.h"
#include "online/database_manager.h"
#include "online/local_backend.h"
#include "platform/config/config.h"
#include "platform/core/engine.h"
#include "platform/net/enet_transport.h"
#include "memory_hub/memory_hub.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include <memory>
#include "platform/render/offscreen.h"
#include "platform/render/renderer.h"
#include "platform/resources/resources.h"

namespace rumble::app {
namespace {

// Parses the options, brings one engine to the wanted moment in fixed steps of simulated time,
// then draws that engine once offscreen and saves the picture. One of three branches supplies the
// engine: --menu is tested first, then --showcase, and without either a local match is played.
// Each branch leaves its engine in an owner declared ahead of the branches, so the shared drawing
// code at the end can still reach it. Addresses and option pairs refused after parsing return 2; a
// failed start, a widget that cannot be found, an unreached moment or a failed write returns 1.
int RunScreenshot(int argc, char** argv) {
  CLI::App cli{"Writes one frame of the game, at a moment of its simulated clock, as a PNG."};
  bool headless = true;
  std::string file;
  float at = 2;
  float fps = 60;
  uint32_t seed = 1;
  int width = 1280, height = 720;
  std::string profile;
  bool showcase = false;
  ShowcaseOptions show;
  int players = 4;
  std::string map;
  bool timeMode = false;
  cli.add_flag("--headless", headless, "run without a window (the default here)");
  cli.add_option("--screenshot", file, "the PNG to write")->required();
  cli.add_option("--at", at, "seconds of game time at which to take the frame")->check(rumble::options::FiniteRange(0, 3600));
  cli.add_option("--fps", fps, "simulated frames per second")->check(rumble::options::FiniteRange(1, 1000));
  cli.add_option("--seed", seed, "seed of the random source");
  cli.add_option("--width", width, "image width in pixels")->check(CLI::Range(64, 7680));
  cli.add_option("--height", height, "image height in pixels")->check(CLI::Range(36, 4320));
  cli.add_option("--profile", profile, "profile folder (settings and data)");
  cli.add_option("--players", players, "participants of the match")->check(CLI::Range(2, 4));
  cli.add_option("--map", map, "the map (a name under assets/Maps)");
  cli.add_flag("--time-mode", timeMode, "a time-based match of 60 seconds instead of first to 5 kills");
  cli.add_flag("--showcase", showcase, "draw the showcase scene of the game's art instead of a match");
  cli.add_option("--center", show.centerText, "showcase: the centre line's text");
  cli.add_option("--center-panel", show.centerPanel, "showcase: the panel whose colour the centre line takes")
      ->check(CLI::Range(0, 3));
  bool menu = false;
  // A negative value means no press; the menu loop tests for zero or more.
  float pressCreate = -1;
  cli.add_flag("--menu", menu, "draw the menu with its banners (the house ads of a local backend)");
  cli.add_option("--press-create", pressCreate, "menu: press Create Game at this second (the rewarded video plays)");
  std::string tapName;
  float tapAt = 1;
  cli.add_option("--tap", tapName, "menu: tap the shown widget of this name (Settings, Register, ...)");
  cli.add_option("--tap-at", tapAt, "menu: the second of the --tap")->check(rumble::options::FiniteRange(0, 3600));
  std::string server;
  cli.add_option("--server", server, "menu: the room server (host:port) to talk to, instead of one in memory");
  bool touch = false;
  std::string holdName;
  float holdAt = 4;
  cli.add_flag("--touch", touch, "match: the frame's player plays by touch (the on-screen buttons), not as a bot");
  cli.add_option("--hold", holdName, "match, with --touch: hold the on-screen button of this name (RightButton, ...)");
  cli.add_option("--hold-at", holdAt, "match: the second the --hold begins")->check(rumble::options::FiniteRange(0, 3600));
  // Zero stands for "not given": the range check refuses a typed 0, so the match branch can fall
  // back to 5.
  int goal = 0;
  std::string until;
  cli.add_option("--goal", goal, "match: kills to win (default 5)")->check(CLI::Range(1, 99));
  cli.add_option("--until", until,
                 "match: instead of --at, the frame at a moment of the match's end: the winner's line (win), "
                 "the host's lobby it comes back to (lobby), or that lobby with practice's offer (practice)")
      ->check(CLI::IsMember({"win", "lobby", "practice"}));
  int view = 0;
  cli.add_option("--view", view, "match: whose view the frame is, 0 the host's, 1 and on the guests'")->check(CLI::Range(0, 3));
  int rooms = 0;
  cli.add_option("--rooms", rooms, "menu: open rooms the local backend lists (a code, players and a map each)")
      ->check(CLI::Range(0, 8));
  CLI11_PARSE(cli, argc, argv);
  // Only --touch gives the match its on-screen buttons and an input that isn't a bot's, so a hold
  // without it is refused before anything is built.
  if (!holdName.empty() && !touch) {
    std::fprintf(stderr, "rumble: --hold needs --touch\n");
    return 2;
  }

  // The range check on --fps keeps this divisor at 1 or more, so a step is never longer than one
  // simulated second.
  const float step = 1.0f / fps;
  // Order matters here: locals are destroyed in reverse, so the match goes before the table whose
  // endpoint it was given, and the menu's engine goes before the hub that made its transport.
  std::unique_ptr<net::MemoryHub> hub;
  std::unique_ptr<Engine> menuEngine;
  std::unique_ptr<Engine> showcaseEngine;
  std::unique_ptr<TableBackend> table;
  std::unique_ptr<LocalMatch> match;
  if (menu) {
    // A client on the menu with an in-memory room service and its own backend, which
    // serves the house ads. The ad server answers on real time, so each frame waits a little.
    hub = std::make_unique<net::MemoryHub>();
    GameClientOptions o;
    o.name = "screenshot";
    o.profileDir = profile;
    o.seed = seed;
    if (server.empty()) {
      o.transport = hub->CreateClient();
    } else {
      // The menu as it looks with that server (one that is down leaves the buttons dim).
      net::EnetClientOptions link;
      const std::optional<text::HostPort> address = text::ParseHostPort(server);
      if (!address) {
        std::fprintf(stderr, "rumble: the room server address '%s' is not host:port\n", server.c_str());
        return 2;
      }
      link.host = address->host;
      link.port = address->port;
      o.transport = std::make_unique<net::EnetClientTransport>(link);
    }
    menuEngine = MakeGameClient(std::move(o));
    Engine::Scope scope(*menuEngine);
    const config::ConfigLoad load = config::LoadConfig("");
    for (const auto& problem : load.problems) std::fprintf(stderr, "rumble: %s\n", problem.c_str());
    const config::Config& settings = load.config;
    UseConfiguredOrLocalBackend(*menuEngine, settings);
    UseConfiguredAds(*menuEngine, settings);
    bool pressed = false;
    // Starts out true when no --tap was given, so the loop has nothing to do; the flag for --rooms
    // works the same way.
    bool tapped = tapName.empty();
    bool listed = rooms == 0;
    // The half step makes the loop stop at the step nearest to --at despite float rounding. At 60
    // fps with --at 2, a clock of 1.9833 still steps (1.9917 is below 2), while one that has
    // drifted to 1.9999 stops instead of running a 121st step.
    while (menuEngine->Now() + step * 0.5f < at) {
      menuEngine->Step(step);
      if (!listed) {
        // Rooms of other players, as their masters report them, for the room list to show.
        listed = true;
        // Looked up after the first step and tried once; without a manager the loop below does
        // nothing and the frame is still taken.
        GameObject* obj = menuEngine->Find("DatabaseManager");
        DatabaseManager* db = obj ? obj->GetComponent<DatabaseManager>() : nullptr;
        const std::vector<std::string> maps = menuEngine->resources().List("Maps");
        for (int i = 0; db && i < rooms; ++i) {
          // Codes run from ROOMA to ROOMH, as --rooms stops at 8.
          const std::string code = std::string("ROOM") + static_cast<char>('A' + i);
          db->InsertRoom(code);
          // Gives the rooms differing player counts: one update for the first room, four for the
          // fourth, and one again for the fifth.
          for (int p = 0; p <= i % 4; ++p) db->UpdateRoomPlayers(code, "increase", {});
          if (!maps.empty()) db->ReportRoomMap(code, maps[static_cast<size_t>(i) % maps.size()]);
        }
      }
      // Happens only if the loop gets that far: with --at 2 and --tap-at 3 nothing is tapped. The
      // defaults, 2 and 1, leave a simulated second for the tap to take effect. There is one
      // attempt, and a missing widget ends the run.
      if (!tapped && menuEngine->Now() >= tapAt) {
        tapped = true;
        GameObject* obj = menuEngine->Find(tapName);
        Widget* widget = obj ? obj->GetComponent<Widget>() : nullptr;
        if (!widget) {
          std::fprintf(stderr, "rumble: no shown widget is named %s\n", tapName.c_str());
          return 1;
        }
        menuEngine->ui().Tap(widget->screenRect().center());
      }
      // Real time for the ad server's answers: 120 steps wait at least 0.36 s in all. A higher
      // --fps means more steps, and so more waiting, for the same --at.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      // Unlike --tap, this is tried again after each step until the button exists, because the
      // flag is set only once the tap has been made.
      if (!pressed && pressCreate >= 0 && menuEngine->Now() >= pressCreate) {
        GameObject* obj = menuEngine->Find("MenuUI");
        if (MenuUI* ui = obj ? obj->GetComponent<MenuUI>() : nullptr; ui && ui->createGameButton) {
          menuEngine->ui().Tap(ui->createGameButton->screenRect().center());
          pressed = true;
        }
      }
    }
  } else if (showcase) {
    EngineConfig config;
    config.name = "screenshot";
    config.seed = seed;
    config.profileDir = profile;
    config.logToConsole = false;
    showcaseEngine = std::make_unique<Engine>(config);
    // The scene has to be registered before it can be loaded by its name.
    RegisterShowcaseScene(*showcaseEngine, show);
    showcaseEngine->LoadScene("Showcase");
    while (showcaseEngine->Now() + step * 0.5f < at) showcaseEngine->Step(step);
  } else {
    // A local match of four scripted players; the frame is the host's view.
    LocalMatchOptions o;
    // The count includes the host, so 4 means the host and three others.
    o.participants = players;
    o.map = map;
    o.gameMode = timeMode ? GameModeType::TimeBased : GameModeType::ScoreBased;
    // Time mode wins over --goal: --time-mode --goal 7 plays 60 seconds, --goal 7 alone plays to 7
    // kills, and neither plays to 5.
    o.gameModeProp = timeMode ? 60 : goal > 0 ? goal : 5;
    o.seed = seed;
    o.hostProfileDir = profile;
    if (touch) {
      // A person at the on-screen buttons, who presses only what --hold says.
      o.hostInput = std::make_shared<ScriptedInput>();
      o.hostMobileControls = true;
    }
    table = std::make_unique<TableBackend>(profile);
    o.backend = table->endpoint();
    match = std::make_unique<LocalMatch>(o);
    if (!match->Start(step)) {
      std::fprintf(stderr, "rumble: the match did not start: %s\n", match->failure().c_str());
      return 1;
    }
    if (!until.empty()) {
      // Bounded: a match of bots ends long before an hour of its clock.
      constexpr float kSettle = 1.0f;  // the winner's line or the lobby's entry animation, done
      Engine& host = match->host();
      // "lobby" and "practice" share the menu test. A pending load doesn't count as arrival, since
      // the scene named now is about to be replaced.
      auto reached = [&] {
        return until == "win" ? match->hostState() == static_cast<int>(GameState::EndGame)
                              : host.sceneName() == "Menu" && !host.sceneLoadPending();
      };
      while (!reached() && host.Now() < 3600) match->Step(step);
      // Asked again because the loop above also ends when the hour runs out.
      if (!reached()) {
        std::fprintf(stderr, "rumble: the match did not reach its %s within an hour\n", until.c_str());
        return 1;
      }
      // Practice's offer is added by hand, as this command doesn't run practice's own loop. Its
      // callback is empty because no further match is wanted, and adding it before the settling
      // second lets it appear fully.
      if (until == "practice") {
        Engine::Scope scope(host);
        AddAfterMatchPrompt(host, [] {});
      }
      // Replaces whatever --at said. If the moment came at 95 s, the loop below runs on to 96 s.
      at = host.Now() + kSettle;
    }
    bool held = holdName.empty();
    while (match->host().Now() + step * 0.5f < at) {
      match->Step(step);
      Engine& host = match->host();
      // The host's clock times the hold, whichever player's view is drawn later.
      if (held || host.Now() < holdAt) continue;
      held = true;
      GameObject* obj = host.Find(holdName);
      Widget* widget = obj ? obj->GetComponent<Widget>() : nullptr;
      // The widget must also be shown, which --tap doesn't check.
      if (!widget || !widget->shown()) {
        std::fprintf(stderr, "rumble: no shown widget of the match is named %s\n", holdName.c_str());
        return 1;
      }
      // The pointer is moved onto the button and pressed, and no release follows, so the button is
      // still held when the frame is drawn.
      host.ui().PointerMove(widget->screenRect().center(), 1);
      host.ui().PointerDown(widget->screenRect().center(), 1);
    }
  }
  // The conditions follow the order of the branches above, so the owner used here is the one that
  // was filled.
  Engine& engine = menu ? *menuEngine : showcase ? *showcaseEngine : match->participant(view);
  // With --at 0 the menu and showcase loops never run; one step gives the scene a chance to set
  // itself up before it is drawn. The time printed is then 0.02 s at 60 fps.
  if (engine.Now() == 0) engine.Step(step);

  OffscreenTarget target(width, height);
  if (!target.ok()) {
    std::fprintf(stderr, "rumble: cannot make a render target\n");
    return 1;
  }
  RendererSettings rs;
  rs.assetsDir = engine.resources().root();
  // Borrowed from the engine, which was created earlier and so outlives the renderer.
  rs.log = &engine.log();
  rs.backdrop = LoadBackdrop(engine);
  Renderer renderer(target.renderer(), rs);
  {
    // A match holds several engines, so the one being drawn is made current for the call; the menu
    // branch's own scope has already ended.
    Engine::Scope scope(engine);
    renderer.DrawFrame(engine);
  }
  std::string error;
  if (!target.SavePng(file, &error)) {
    std::fprintf(stderr, "rumble: cannot write %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  // Prints the drawn engine's clock rather than --at, so rounding to whole steps shows: --at 2.004
  // at 60 fps gives 2.00.
  std::printf("wrote %s at %.2f s (%d sprites, %d particles, %d widgets)\n", file.c_str(), engine.Now(),
              renderer.lastFrame().sprites, renderer.lastFrame().particles, renderer.lastFrame().widgets);
  return 0;
}

}  // namespace

RUMBLE_COMMAND("screenshot", "write a frame of the game as a PNG (no display needed)", RunScreenshot);

}  // namespace rumble::app

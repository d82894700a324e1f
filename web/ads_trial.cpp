/*
 * Builds a small scene around the rewarded-video gate: a screen that asks for the video, a screen
 * for the reward and the overlay between them. StartAdsTrial prepares the engine, window, backend
 * and advertising, then loads the scene; BuildTrial makes the widgets and hands them to the gate;
 * TrialStart sets the advertising going. From then on the buttons drive the gate through weak
 * references.
 */
#include "web/ads_trial.h"

#include <emscripten/emscripten.h>


#include "ads/ads_manager.h"
#include "app/content.h"
#include "app/game_ads.h"
#include "menu/menu_widgets.h"
#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/render/window.h"
#include "platform/ui/canvas.h"

namespace rumble::web {
namespace {

// Only the exact value "now" counts; a missing or different `watch` gives 0.
EM_JS(int, WatchAtOnce, (), { return new URLSearchParams(window.location.search).get("watch") === "now" ? 1 : 0; });

// Starts the advertising as the menu's controller does when the menu starts: the service,
// then the five banners; with `watchAtOnce`, the gate too.
class TrialStart : public Component {
 public:
  Ref<AdsManager> gate;
  bool watchAtOnce = false;

  void Start() override {
    AdsManager* g = gate.get();
    // The reference may have outlived the gate, in which case there is nothing to start.
    if (!g) return;
    // The service is initialised before the first request is made of it.
    g->Initialize();
    g->RequestBanner2();
    g->RequestBanner3();
    g->RequestBanner4();
    g->RequestBanner5();
    g->RequestBanner6();
    if (watchAtOnce) g->GameReward("join");
  }
};

void BuildTrial(Engine& e, bool watchAtOnce) {
  MenuWidgets ui{e};
  GameObject& gateObj = e.CreateObject("AdsManager");
  auto& gate = gateObj.AddComponent<AdsManager>();

  // Before the video: the button that asks for it. After the reward: what "join" opens.
  GameObject& before = ui.Group("TrialStart", nullptr, {0, 0}).gameObject();
  ui.Label("TrialTitle", &before, {0, -120}, "Rewarded video", 44, 0, {800, 60}).bold = true;
  Button& watch = ui.Press("WatchVideo", &before, {0, 0}, "Watch a video");
  // The handler holds a Ref, not the local reference, and tests it on each click, so a gate that
  // is gone makes the click do nothing.
  watch.onClick.Subscribe([ref = Ref<AdsManager>(&gate)] {
    if (AdsManager* g = ref.get()) g->GameReward("join");
  });
  Text& message = ui.Label("TrialMessage", &before, {0, 90}, "", 26, 0, {900, 40});
  message.color = kMenuMessage;

  GameObject& after = ui.Group("TrialRewarded", nullptr, {0, 0}).gameObject();
  ui.Label("TrialRewardedText", &after, {0, -40}, "Reward earned", 44, 0, {800, 60}).bold = true;
  Button& again = ui.Press("TrialAgain", &after, {0, 60}, "Again");
  after.SetActive(false);
  // Swaps the two screens back, so the video can be asked for again without reloading the page.
  again.onClick.Subscribe([b = before.ref(), a = after.ref()] {
    if (GameObject* o = a.get()) o->SetActive(false);
    if (GameObject* o = b.get()) o->SetActive(true);
  });

  // The gate's overlay, as the menu has it.
  constexpr int kWatch = 40;
  GameObject& overlay = ui.Box("PleaseWatchVideo", nullptr, {0, 0}, {Canvas::kWidth, Canvas::kHeight}, "", kWatch).gameObject();
  overlay.GetComponent<Image>()->color = {0.02f, 0.02f, 0.06f, 0.82f};
  // The box covers the whole canvas and takes the taps meant for what lies beneath. Cancel sits
  // one layer above it, 41 over 40, to stay reachable.
  overlay.GetComponent<Image>()->raycastTarget = true;
  ui.Label("PleaseWatchVideoText", &overlay, {0, 0}, "Please watch the video", 40, kWatch, {800, 60}).bold = true;
  Button& cancel = ui.Press("CancelVideo", &overlay, {0, 90}, "Cancel", kWatch + 1, {220, 50});
  OnClick(cancel, &gate, &AdsManager::CancelVideo);
  overlay.SetActive(false);

  // The gate knows its screens only through these references, so a widget replaced above has to be
  // handed over here too.
  gate.JoinGameScreen = after.ref();
  gate.ConnectScreen = before.ref();
  gate.PleaseWatchVideo = overlay.ref();
  gate.CancelButton = cancel.gameObject().ref();
  gate.MessageText = Ref<Text>(&message);

  auto& start = gateObj.AddComponent<TrialStart>();
  start.gate = Ref<AdsManager>(&gate);
  start.watchAtOnce = watchAtOnce;
}

}  // namespace

std::unique_ptr<Engine> StartAdsTrial(const BackendEndpoint& backend, const config::Config& installed) {
  const bool watchAtOnce = WatchAtOnce() != 0;
  EngineConfig config;
  config.name = "page";
  config.seed = RandomSeed();
  auto engine = std::make_unique<Engine>(config);
  Engine& e = *engine;
  Engine::Scope scope(e);
  WindowSettings ws;
  ws.backdrop = app::LoadBackdrop(e);
  // Returning here also destroys the engine, which the local unique_ptr still owns.
  if (!GameWindow::Open(e, ws)) return nullptr;
  SetBackend(e, backend);
  // Backend and advertising are set before the scene loads, because TrialStart makes its requests
  // as the scene starts.
  app::UseConfiguredAds(e, installed);
  // The flag is captured by value, as the builder is kept by the engine and may run after this
  // function has returned.
  e.RegisterScene("AdsTrial", [watchAtOnce](Engine& scene) { BuildTrial(scene, watchAtOnce); });
  e.LoadScene("AdsTrial");
  return engine;
}

}  // namespace rumble::web

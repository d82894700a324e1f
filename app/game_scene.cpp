#include "app/game_scene.h"

#include <string>

#include "app/content.h"
#include "app/spell_templates.h"
#include "app/templates.h"
#include "fx/background_object_mover.h"
#include "fx/particle_manager.h"
#include "match/arena_framing.h"
#include "match/camera_controller.h"
#include "fx/shake.h"
#include "fx/ui_button.h"
#include "maps/map_loader.h"
#include "match/game_manager.h"
#include "match/game_ui.h"
#include "match/hud_fade.h"
#include "match/player_manager.h"
#include "match/quit_prompt.h"
#include "net/network_manager.h"
#include "net/view_ids.h"
#include "online/database_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"
#include "platform/ui/widgets.h"
#include "player/mobile_button.h"
#include "player/player_ui.h"
#include "spells/pickup_manager.h"
#include "spells/spell_manager.h"

namespace rumble::app {

Color PlayerColor(int networkID) {
  static constexpr Color kColors[] = {
      {0.95f, 0.33f, 0.30f, 1}, {0.30f, 0.60f, 0.98f, 1}, {0.40f, 0.85f, 0.38f, 1}, {0.98f, 0.80f, 0.25f, 1}};
  // Ids past 3 wrap round, so 5 takes colour 1. The cast to unsigned comes before the remainder,
  // which keeps a negative id in range too: -1 gives 3, where a signed remainder would index
  // before the array.
  return kColors[static_cast<size_t>(networkID) % 4];
}

namespace {

using S = GameSceneSettings;

// Position is the offset of the widget's centre from its anchor. On the screen, anchor {0, 0} is
// the top left corner and {1, 1} the bottom right, with y growing downwards; parts inside a panel
// use anchor {0, 0} and offsets to either side of the panel's middle.
template <class W>
W& AddWidget(GameObject& o, Vec2 anchor, Vec2 position, Vec2 size) {
  o.SetLocalPosition({position.x, position.y, 0});
  auto& w = o.AddComponent<W>();
  w.anchor = anchor;
  w.size = size;
  return w;
}

Text& MakeText(Engine& e, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 pos, float fontSize,
               const std::string& text) {
  GameObject& o = e.CreateObject(name, parent);
  // The box is guessed from the font size alone, not from the text: size 30 gives 240 by 42.
  // Callers that need a tighter box set the size afterwards.
  auto& t = AddWidget<Text>(o, anchor, pos, {fontSize * 8, fontSize * 1.4f});
  t.fontSize = fontSize;
  t.bold = true;
  t.text = text;
  // Over the panels and their icons, but under the buttons at 30; a label on a button has to raise
  // this.
  t.drawOrder = 20;
  return t;
}

void BuildBackdrop(Engine& e) {
  auto decoration = [&](const std::string& sprite, Vec3 pos, Vec2 size, int order) -> GameObject& {
    GameObject& o = e.CreateObject(sprite);
    o.SetPosition(pos);
    auto& sr = o.AddComponent<SpriteRenderer>();
    sr.sprite = sprite;
    sr.size = size;
    sr.sortingOrder = order;
    return o;
  };
  // Depth and sorting order step together from far to near, the sky at z 5 and order -100, the
  // trees at z 1 and order -60. Keep both in step when adding a layer.
  decoration("sky", {0, 0, 5}, {48, 27}, -100);
  decoration("hills_far", {0, -5, 4}, {48, 9}, -90);
  decoration("hills_near", {0, -7, 3}, {48, 8}, -80);
  for (int i = 0; i < 3; ++i) {
    // The clouds start at x -22, -13 and -4, each lower than the one before, and drift right at
    // 0.4, 0.55 and 0.7, so they do not move as one block.
    GameObject& cloud = decoration("cloud_" + std::to_string(i), {-22.0f + 9.0f * i, 6.5f - 1.2f * i, 2}, {4, 2}, -70);
    auto& mover = cloud.AddComponent<BackgroundObjectMover>();
    mover.dir = {1, 0, 0};
    mover.speed = 0.4f + 0.15f * i;
    mover.resetTime = 110;
  }
  decoration("tree_0", {-9, -5.5f, 1}, {3, 4}, -60);
  decoration("tree_1", {10, -5.0f, 1}, {3, 4}, -60);
}

// The HUD keeps to the screen's corners and its top middle, where the maps leave room: the
// panels stand two by two in the top corners, the leave button and the header between them,
// the on-screen buttons in the bottom corners. The camera frames the arena around all of it.
GameObject& BuildPanel(Engine& e, int index, const Ref<Roster>& roster, const Ref<Shake>& shake) {
  const bool right = index >= 2;
  const float x = right ? -(S::kPanelMargin + S::kPanelWidth / 2) : S::kPanelMargin + S::kPanelWidth / 2;
  const float y = S::kPanelMargin + S::kPanelHeight / 2 + static_cast<float>(index % 2) * (S::kPanelHeight + S::kPanelGap);
  GameObject& panelObj = e.CreateObject("PlayerPanel" + std::to_string(index));
  auto& panel = AddWidget<Image>(panelObj, {right ? 1.0f : 0.0f, 0}, {x, y}, {S::kPanelWidth, S::kPanelHeight});
  panel.sprite = "panel";
  const Color c = PlayerColor(index);
  panel.color = {c.r, c.g, c.b, 0.85f};
  panel.raycastTarget = false;
  auto& ui = panelObj.AddComponent<PlayerUI>();
  ui.id = index;
  ui.playerColor = c;
  ui.roster = roster;
  ui.shake = shake;

  // Kills on the left, the hearts in the middle on a row of their own (which shakes when
  // health is lost), the held spell on the right.
  ui.scoreText = Ref<Text>(&MakeText(e, "Score", &panelObj, {0, 0}, {-94, 0}, 30, "0"));
  ui.scoreText->size = {40, 44};
  Text& name = MakeText(e, "Name", &panelObj, {0, 0}, {-14, -15}, 17, "");
  name.size = {124, 22};
  name.bold = true;
  name.shrinkToFit = true;  // a long name stays on its panel
  ui.nameText = Ref<Text>(&name);
  GameObject& row = e.CreateObject("Hearts", &panelObj);
  auto& rowWidget = AddWidget<Image>(row, {0, 0}, {-14, 10}, {124, 26});
  rowWidget.color = Color::Clear();
  rowWidget.raycastTarget = false;
  for (int i = 0; i < S::kHearts; ++i) {
    const Vec2 at{-48.0f + 24.0f * static_cast<float>(i), 0};
    GameObject& empty = e.CreateObject("HeartSlot" + std::to_string(i), &row);
    auto& slot = AddWidget<Image>(empty, {0, 0}, at, {22, 22});
    slot.sprite = "heart_empty";
    slot.raycastTarget = false;
    GameObject& full = e.CreateObject("Heart" + std::to_string(i), &row);
    auto& heart = AddWidget<Image>(full, {0, 0}, at, {22, 22});
    heart.sprite = "heart_full";
    heart.drawOrder = 1;
    heart.raycastTarget = false;
    ui.hearts.push_back(Ref<Image>(&heart));
  }
  GameObject& icon = e.CreateObject("SpellIcon", &panelObj);
  auto& iconImage = AddWidget<Image>(icon, {0, 0}, {88, 0}, {46, 46});
  iconImage.raycastTarget = false;
  iconImage.drawOrder = 2;
  ui.spellIcon = Ref<Image>(&iconImage);
  GameObject& cooldown = e.CreateObject("SpellCooldown", &panelObj);
  auto& overlay = AddWidget<Image>(cooldown, {0, 0}, {88, 0}, {46, 46});
  overlay.sprite = "cooldown";
  overlay.fillMethod = Image::FillMethod::Radial;
  overlay.fillAmount = 0;
  overlay.drawOrder = 3;
  overlay.raycastTarget = false;
  ui.spellCooldown = Ref<Image>(&overlay);
  return panelObj;
}

void BuildControls(Engine& e, const Ref<Roster>& roster, std::vector<Ref<Widget>>& hud) {
  struct ButtonPlace { const char* name; MobileControl control; Vec2 anchor; Vec2 pos; const char* sprite; };
  constexpr float near = S::kButtonMargin + S::kButtonSize / 2, far = near + S::kButtonSize + S::kButtonGap;
  const ButtonPlace places[] = {
      {"LeftButton", MobileControl::MoveLeft, {0, 1}, {near, -near}, "btn_left"},
      {"RightButton", MobileControl::MoveRight, {0, 1}, {far, -near}, "btn_right"},
      {"AttackButton", MobileControl::Attack, {1, 1}, {-far, -near}, "btn_attack"},
      {"JumpButton", MobileControl::Jump, {1, 1}, {-near, -near}, "btn_jump"},
  };
  for (const ButtonPlace& s : places) {
    GameObject& o = e.CreateObject(s.name);
    auto& image = AddWidget<Image>(o, s.anchor, s.pos, {S::kButtonSize, S::kButtonSize});
    image.sprite = s.sprite;
    image.color = {1, 1, 1, 0.8f};
    image.drawOrder = 30;
    auto& button = o.AddComponent<MobileButton>();
    button.control = s.control;
    button.roster = roster;
    o.AddComponent<UIButton>();
    hud.push_back(Ref<Widget>(&image));
  }
}

}  // namespace

void RegisterGameScene(Engine& engine, const GameSceneOptions& options) {
  engine.RegisterScene("Game", [options](Engine& e) {
    e.physics().SetGravity({0, -CharacterTuning::kGravity});
    e.physics().SetLayerCollision(kCharacterLayer, kCharacterLayer, false);

    // Managers first: the components below subscribe to their events when enabled.
    GameObject& backend = e.CreateObject("DatabaseManager");
    auto& db = backend.AddComponent<DatabaseManager>();

    GameObject& gmObj = e.CreateObject("GameManager");
    auto& gmView = gmObj.AddComponent<NetView>();
    gmView.viewId = view_ids::kGameManager;
    auto& gm = gmObj.AddComponent<GameManager>();
    gm.netView = &gmView;
    gm.spellDistribution = SpellDistributionType::RandomOnSpawn;
    gm.endGameHangTime = S::kEndGameHangTime;
    gm.deadDuration = S::kDeadDuration;
    gm.databaseManager = Ref<DatabaseManager>(&db);
    // Kept from the menu scene; a game scene started on its own has none.
    const Ref<NetworkManager> networkManager(NetworkManager::inst());
    gm.networkManager = networkManager;

    GameObject& pmObj = e.CreateObject("PlayerManager");
    auto& pmView = pmObj.AddComponent<NetView>();
    pmView.viewId = view_ids::kPlayerManager;
    auto& pm = pmObj.AddComponent<PlayerManager>();
    pm.netView = &pmView;
    pm.playerTemplateLocation = kPlayerTemplate;
    pm.playerAnimators = {"char0", "char1", "char2", "char3"};
    pm.databaseManager = Ref<DatabaseManager>(&db);
    pm.networkManager = networkManager;
    pm.gameManager = Ref<GameManager>(&gm);
    gm.playerManager = Ref<PlayerManager>(&pm);
    const Ref<Roster> roster(&pm);

    GameObject& spellsObj = e.CreateObject("SpellManager");
    auto& catalogue = spellsObj.AddComponent<SpellManager>();
    catalogue.spells = SpellContent(e);

    PickupManager& spawner = AddSpellsAndPickups(e);

    GameObject& mapObj = e.CreateObject("MapLoader");
    auto& loader = mapObj.AddComponent<MapLoader>();
    loader.allTiles = {"Grass", "Dirt", "Stone", "Brick"};
    gm.mapLoader = Ref<MapLoader>(&loader);  // the match loads the map and hears it is built

    const Ref<Shake> shake(&e.CreateObject("Shake").AddComponent<Shake>());
    const PresentationServices services = AddPresentationServices(e);
    spawner.mapLoader = Ref<MapLoader>(&loader);
    spawner.targets = Ref<SpellTargets>(&pm);
    spawner.catalogue = Ref<SpellManager>(&catalogue);
    spawner.particles = Ref<ParticleManager>(&services.particles);

    GameObject& camObj = e.CreateObject("Main Camera");
    camObj.SetPosition({0, 0, -10});
    camObj.AddComponent<Camera>().orthographicSize = S::kCameraSize;
    auto& tracker = camObj.AddComponent<CameraController>();
    tracker.doTrack = true;
    tracker.trackSmooth = S::kTrackSmooth;
    tracker.influence = S::kInfluence;
    tracker.maxDistFromCenter = S::kMaxDistFromCenter;
    tracker.gameManager = Ref<GameManager>(&gm);
    tracker.playerManager = Ref<PlayerManager>(&pm);
    auto& framing = camObj.AddComponent<ArenaFraming>();
    framing.gameManager = Ref<GameManager>(&gm);
    // What the framing cannot keep clear (a character jumping high into a corner) fades the
    // top of the HUD over it instead; the corner buttons stay as they are under the thumbs.
    auto& fade = camObj.AddComponent<HudFade>();
    fade.roster = roster;

    BuildBackdrop(e);

    // The HUD; the on-screen buttons come before any character, so a held
    // button's value is written before the character's movement reads it.
    GameObject& hud = e.CreateObject("GameUI");
    auto& gameUi = hud.AddComponent<GameUI>();
    gameUi.databaseManager = Ref<DatabaseManager>(&db);
    gameUi.gameManager = Ref<GameManager>(&gm);
    gameUi.playerManager = Ref<PlayerManager>(&pm);
    for (int i = 0; i < S::kPanels; ++i) {
      GameObject& panel = BuildPanel(e, i, roster, shake);
      gameUi.playerUIs.push_back(panel.ref());
      framing.hud.push_back(Ref<Widget>(panel.GetComponent<Image>()));
      fade.widgets.push_back(Ref<Widget>(panel.GetComponent<Image>()));
    }
    // The header is written only in a time-based match, but its place is kept in every one.
    Text& header = MakeText(e, "Header", nullptr, {0.5f, 0}, {0, 62}, 30, "");
    header.size = {120, 36};
    gameUi.headerText = Ref<Text>(&header);
    framing.hud.push_back(Ref<Widget>(&header));
    fade.widgets.push_back(Ref<Widget>(&header));
    // After the win, a panel under the winner's line and the kills, so that they read over
    // whatever the arena has behind them (the characters' names above all); the HUD stays
    // visible around it.
    GameObject& winObj = e.CreateObject("WinPanel");
    auto& winPanel = AddWidget<Image>(winObj, {0.5f, 0.5f}, {0, 36}, {880, 328});
    winPanel.sprite = "panel";
    winPanel.raycastTarget = false;
    winPanel.drawOrder = 18;
    winObj.SetActive(false);
    gameUi.winPanel = winObj.ref();
    // The centre line shows only before and after play: the countdown over the waiting arena,
    // then the winner on the panel. A long name is drawn smaller to stay on the panel.
    Text& center = MakeText(e, "Center", nullptr, {0.5f, 0.5f}, {0, -40}, 110, "");
    center.size = {840, 154};
    center.shrinkToFit = true;
    gameUi.centerText = Ref<Text>(&center);
    // Under the winner's name, every player's final kills.
    Text& results = MakeText(e, "Results", nullptr, {0.5f, 0.5f}, {0, 100}, 30, "");
    results.size = {820, 160};
    results.shrinkToFit = true;
    results.SetShown(false);
    gameUi.resultsText = Ref<Text>(&results);
    // Escape asks first; the question stands under the header.
    auto& quit = hud.AddComponent<QuitPrompt>();
    Text& ask = MakeText(e, "QuitPrompt", nullptr, {0.5f, 0}, {0, 140}, 30, "");
    ask.size = {700, 40};
    ask.bold = true;
    ask.drawOrder = 40;
    quit.prompt = Ref<Text>(&ask);
    if (options.touchControls) BuildControls(e, roster, framing.hud);

    GameObject& leave = e.CreateObject("LeaveButton");
    auto& leaveButton = AddWidget<Button>(leave, {0.5f, 0}, {0, 24}, {100, 36});
    leaveButton.sprite = "button";
    leaveButton.drawOrder = 30;
    leave.AddComponent<UIButton>();
    MakeText(e, "LeaveLabel", &leave, {0, 0}, {0, 0}, 20, "Leave").drawOrder = 31;
    framing.hud.push_back(Ref<Widget>(&leaveButton));
    fade.widgets.push_back(Ref<Widget>(&leaveButton));
    leaveButton.onClick.Subscribe([match = Ref<GameManager>(&gm)] {
      if (GameManager* g = match.get()) g->LeaveGame();
    });
  });
}

}  // namespace rumble::app

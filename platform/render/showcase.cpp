/*
 * Hands the engine a builder callback that fills a scene from hard-coded positions plus a map
 * file. The callback makes the camera and tiles first, then the characters, and only then the
 * parts that look characters up by name, so that order matters. The HUD goes through AddWidget,
 * which creates an object and a widget together and returns the widget for the caller to finish.
 * Panels, scores and the centre line share one colour table, ShowcasePlayerColor.
 */
#include "platform/render/showcase.h"

#include <nlohmann/json.hpp>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/sprite.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble {

namespace {

// Runs Player0 left and right from the keyboard, facing where it goes.
class ShowcaseWalker : public Component {
 public:
  void Update() override {
    const float axis = engine().input().GetAxis("Horizontal");
    GameObject& me = gameObject();
    Vec3 p = me.position();
    // Moves 6 world units per second at full axis, whatever the frame rate: an axis of 1 over a
    // 0.5 s frame adds 3.
    p.x += axis * 6 * engine().DeltaTime();
    me.SetPosition(p);
    if (axis != 0) {
      Vec3 s = me.localScale();
      // Only the sign of the x scale changes, so a character scaled to 2 stays that wide. With the
      // axis at 0 this block is skipped and the last facing is kept.
      s.x = axis < 0 ? -std::abs(s.x) : std::abs(s.x);
      me.SetLocalScale(s);
    }
    // Written on every update, so it replaces the state that Character gave the object at the
    // start.
    if (auto* a = GetComponent<Animator>()) a->SetInteger("State", axis != 0 ? 1 : 0);
  }
};

// Spins a projectile along its flight.
class Spin : public Component {
 public:
  float speed = -360;
  // Scaling by DeltaTime makes `speed` an amount per second: at -360, a frame of 0.25 s adds -90.
  void Update() override { gameObject().SetLocalRotation(gameObject().localRotation() + speed * engine().DeltaTime()); }
};

// W must have public `anchor` and `size` members. The position goes to the object while anchor and
// size go to the widget. The returned reference is how callers set the sprite, the text or the
// colour, and how they reach the object to parent more widgets to it.
template <class W>
W& AddWidget(Engine& e, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 pos, Vec2 size) {
  GameObject& o = e.CreateObject(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  W& w = o.AddComponent<W>();
  w.anchor = anchor;
  w.size = size;
  return w;
}

void BuildTiles(Engine& e, const std::string& map) {
  auto text = e.resources().LoadText("Maps/" + map);
  // With exceptions turned off, bad JSON comes back as a discarded value. Text that could not be
  // loaded becomes an empty object, which has no "tiles", so both cases end in the same log line
  // and a scene without tiles.
  auto doc = nlohmann::json::parse(text.value_or("{}"), nullptr, false);
  if (doc.is_discarded() || !doc.contains("tiles") || !doc["tiles"].is_array()) {
    e.log().Error("Showcase: the map {} has no tiles", map);
    return;
  }
  for (auto& t : doc["tiles"]) {
    // One unusable entry is passed over and the rest of the map is still built.
    if (!t.is_object() || !t.contains("position") || !t["position"].is_object()) continue;
    const std::string name = t.value("tileName", std::string("Grass"));
    GameObject& tile = e.CreateObject(name);
    tile.SetTag("Ground");
    tile.SetPosition({t["position"].value("x", 0.0f), t["position"].value("y", 0.0f), 0});
    // The tile name serves both as the object's name and as its sprite name.
    tile.AddComponent<SpriteRenderer>().sprite = name;
  }
}

// The index picks both the object name and the animation set: 2 gives "Player2" and "char2". The
// scene builder finds characters by that name later, so the two must change together.
GameObject& Character(Engine& e, int index, Vec3 at, int state, Color tint, bool facingLeft) {
  GameObject& c = e.CreateObject("Player" + std::to_string(index));
  c.SetTag("Player");
  c.SetPosition(at);
  if (facingLeft) c.SetLocalScale({-1, 1, 1});
  auto& sr = c.AddComponent<SpriteRenderer>();
  sr.size = {1.25f, 1.25f};
  // Above the tiles (0) and the pickup (5), below the projectile (20).
  sr.sortingOrder = 10;
  sr.color = tint;
  auto& anim = c.AddComponent<Animator>();
  anim.animationSet = "char" + std::to_string(index);
  anim.SetInteger("State", state);
  return c;
}

void BuildPanel(Engine& e, int i, bool shown) {
  // Two panels on each side of the header, like the match HUD.
  const bool left = i < 2;
  // Offsets run inward from the nearer screen edge: panels 0 and 1 sit at 150 and 430, panels 2
  // and 3 at -430 and -150. A step of 280 with a width of 264 leaves 16 between neighbours.
  const float x = left ? 150.0f + 280.0f * static_cast<float>(i) : -150.0f - 280.0f * static_cast<float>(3 - i);
  auto& panel = AddWidget<Image>(e, "Panel" + std::to_string(i), nullptr, {left ? 0.0f : 1.0f, 0}, {x, 58}, {264, 88});
  panel.sprite = "panel";
  panel.color = {1, 1, 1, 0.92f};
  GameObject* p = &panel.gameObject();
  auto& stripe = AddWidget<Image>(e, "Stripe", p, {0, 0}, {0, -38}, {230, 6});
  stripe.color = ShowcasePlayerColor(i);
  auto& icon = AddWidget<Image>(e, "SpellIcon", p, {0, 0}, {-88, 4}, {60, 60});
  static const char* kIcons[] = {"icon_ember_dart", "icon_frost_shard", "icon_thunderclap", "icon_mending_bloom"};
  icon.sprite = kIcons[i % 4];
  auto& cooldown = AddWidget<Image>(e, "SpellCooldown", p, {0, 0}, {-88, 4}, {60, 60});
  cooldown.sprite = "cooldown";
  cooldown.fillMethod = Image::FillMethod::Radial;
  cooldown.color = {1, 1, 1, 1};
  // Panel 1 shows 0.6 and panel 2 shows 0.25, so partly filled radial covers appear next to empty
  // ones.
  cooldown.SetFillAmount(i == 1 ? 0.6f : (i == 2 ? 0.25f : 0.0f));
  GameObject& hearts = e.CreateObject("Hearts", p);
  hearts.SetLocalPosition({28, -10, 0});
  auto& holder = hearts.AddComponent<Widget>();
  holder.size = {150, 30};
  holder.raycastTarget = false;
  // Panels 0 to 3 get 5, 4, 3 and 2 full hearts; the remainder of the five are drawn empty.
  const int health = 5 - i;
  for (int h = 0; h < 5; ++h) {
    // The five hearts land at x -56, -28, 0, 28 and 56, centred on their holder.
    auto& heart = AddWidget<Image>(e, "Heart" + std::to_string(h), &hearts, {0, 0}, {-56.0f + 28.0f * h, 0}, {26, 26});
    heart.sprite = h < health ? "heart_full" : "heart_empty";
  }
  auto& score = AddWidget<Text>(e, "ScoreText", p, {0, 0}, {28, 22}, {150, 30});
  score.text = std::to_string(3 - std::min(i, 3));
  score.fontSize = 22;
  score.bold = true;
  score.color = ShowcasePlayerColor(i);
  // Hidden last, once the children exist, so a hidden panel is still fully built in the scene.
  if (!shown) panel.SetShown(false);
}

}  // namespace

// The double remainder brings any int into 0..3, negatives included: 5 gives 1, and -1 gives -1,
// then 3.
Color ShowcasePlayerColor(int i) {
  static constexpr Color kColors[] = {{1.0f, 0.42f, 0.30f, 1}, {0.32f, 0.72f, 1.0f, 1}, {0.45f, 0.92f, 0.35f, 1},
                                      {1.0f, 0.82f, 0.25f, 1}};
  return kColors[((i % 4) + 4) % 4];
}

void RegisterShowcaseScene(Engine& engine, ShowcaseOptions options) {
  // The options are captured by value, so the callback does not depend on the caller's copy
  // staying alive.
  engine.RegisterScene("Showcase", [options](Engine& e) {
    GameObject& cam = e.CreateObject("Main Camera");
    cam.SetPosition({0, 1.2f, -10});
    auto& camera = cam.AddComponent<Camera>();
    camera.orthographicSize = 7.5f;
    BuildTiles(e, options.map);

    Character(e, 0, {-5.5f, 4.1f, 0}, 1, Color::White(), false);
    // Must follow the creation of character 0, since the object is found by name.
    if (options.walker) e.Find("Player0")->AddComponent<ShowcaseWalker>();
    Character(e, 1, {5.0f, 4.4f, 0}, 2, Color::White(), true);
    Character(e, 2, {0.4f, 1.1f, 0}, 3, Color::Blue(), false);             // stunned
    Character(e, 3, {11.5f, 2.1f, 0}, 0, {1, 0.25f, 0.25f, 1}, true);      // hit: red flash

    GameObject& shot = e.CreateObject("Projectile");
    shot.SetPosition({-2.2f, 4.2f, 0});
    auto& sr = shot.AddComponent<SpriteRenderer>();
    sr.sprite = "proj_fire";
    sr.size = {0.7f, 0.7f};
    sr.sortingOrder = 20;
    shot.AddComponent<Spin>();

    GameObject& pickup = e.CreateObject("Pickup");
    pickup.SetPosition({-12, 2.1f, 0});
    auto& psr = pickup.AddComponent<SpriteRenderer>();
    psr.sprite = "pickup_health";
    psr.size = {0.8f, 0.8f};
    psr.sortingOrder = 5;

    // Both effects are children of characters, so Player1 and Player3 have to exist by now.
    GameObject& fx = e.CreateObject("SpawnEffect", e.Find("Player1"));
    fx.SetLocalPosition({0, 0, 0});
    auto& effect = fx.AddComponent<ParticleEffect>();
    effect.effect = "playerSpawn";
    effect.duration = 1;
    GameObject& heal = e.CreateObject("HealEffect", e.Find("Player3"));
    auto& he = heal.AddComponent<ParticleEffect>();
    he.effect = "playerHeal";
    he.duration = 1;

    // All four panels are built whatever `players` says; with 2, panels 0 and 1 are shown and 2
    // and 3 hidden.
    for (int i = 0; i < 4; ++i) BuildPanel(e, i, i < options.players);
    auto& header = AddWidget<Text>(e, "HeaderText", nullptr, {0.5f, 0}, {0, 52}, {200, 60});
    header.text = options.headerText;
    header.fontSize = 44;
    header.bold = true;
    auto& center = AddWidget<Text>(e, "CenterText", nullptr, {0.5f, 0.5f}, {0, -60}, {900, 140});
    center.text = options.centerText;
    center.fontSize = 96;
    center.bold = true;
    center.color = ShowcasePlayerColor(options.centerPanel);
    if (options.centerText.empty()) center.SetShown(false);

    static const char* kButtons[] = {"btn_left", "btn_right", "btn_jump", "btn_attack"};
    static const Vec2 kAnchor[] = {{0, 1}, {0, 1}, {1, 1}, {1, 1}};
    static const Vec2 kPos[] = {{110, -100}, {270, -100}, {-270, -100}, {-110, -100}};
    for (int b = 0; b < 4; ++b) {
      // The three arrays are read in parallel, so a new button needs an entry in each and a higher
      // loop bound. The name doubles as the sprite name.
      auto& button = AddWidget<Button>(e, kButtons[b], nullptr, kAnchor[b], kPos[b], {136, 136});
      button.sprite = kButtons[b];
      button.color = {1, 1, 1, 0.85f};
    }
  });
}

}  // namespace rumble

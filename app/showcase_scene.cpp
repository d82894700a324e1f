/*
 * Lays out a fixed picture of the game: tiles from a map, four posed characters, two props,
 * effects and a HUD. RegisterShowcaseScene stores a builder with its own copy of the options, and
 * the helpers run when that builder does. Tiles, characters and effects come from templates, while
 * props and widgets are put together component by component. A map, tile or spell icon that cannot
 * be found is logged and the rest is still built. Two small components add motion: one moves a
 * character from the keyboard, the other turns the projectile.
 */
#include "app/showcase_scene.h"

#include "app/content.h"
#include "app/templates.h"
#include "maps/map_data.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/sprite.h"
#include "platform/resources/resources.h"
#include "platform/ui/widgets.h"

namespace rumble::app {

namespace {

// Runs Player0 left and right from the keyboard, facing where it goes.
class ShowcaseWalker : public Component {
 public:
  void Update() override {
    const float axis = engine().input().GetAxis("Horizontal");
    GameObject& me = gameObject();
    Vec3 p = me.position();
    p.x += axis * 6 * engine().DeltaTime();
    me.SetPosition(p);
    // With no input the scale is left alone, so the character keeps facing the way it last ran.
    if (axis != 0) {
      Vec3 s = me.localScale();
      // Taking the absolute value first makes this repeatable: holding left gives -1 on every
      // frame, where a plain sign change would flip the character back and forth.
      s.x = axis < 0 ? -std::abs(s.x) : std::abs(s.x);
      me.SetLocalScale(s);
    }
    // State 1 is set while there is input and 0 otherwise, which replaces the state the character
    // was posed with.
    if (auto* a = GetComponent<Animator>()) a->SetInteger("State", axis != 0 ? 1 : 0);
  }
};

// Spins a projectile along its flight.
class Spin : public Component {
 public:
  // A rate per second: Update multiplies it by the frame time, so the turn does not depend on the
  // frame rate.
  float speed = -360;
  void Update() override { gameObject().SetLocalRotation(gameObject().localRotation() + speed * engine().DeltaTime()); }
};

// The position is local to the parent, and a null parent is passed for widgets that stand on their
// own. The widget is returned so that the caller can set what its type needs, such as a sprite or
// a text.
template <class W>
W& AddWidget(Engine& e, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 pos, Vec2 size) {
  GameObject& o = e.CreateObject(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  W& w = o.AddComponent<W>();
  w.anchor = anchor;
  w.size = size;
  return w;
}

// The map's tiles from the game's tile templates, where the file puts them (not centred as a
// match centres them: the camera frames the file's own coordinates).
void BuildTiles(Engine& e, const std::string& map) {
  const std::optional<std::string> text = e.resources().LoadText("Maps/" + map);
  if (!text) {
    e.log().Error("Showcase: the map {} cannot be found", map);
    return;
  }
  const MapParseResult parsed = ParseMapData(*text);
  // The parser reports failure by an empty map together with an error text, so the map must be
  // tested before its tiles are read.
  if (!parsed.map) {
    e.log().Error("Showcase: the map {} cannot be read: {}", map, parsed.error);
    return;
  }
  // An unknown tile name costs only its own tile: it is logged and the loop goes on.
  for (const MapTileData& tile : parsed.map->tiles)
    if (!e.Instantiate(tile.tileName, tile.position)) e.log().Error("Showcase: no tile template {}", tile.tileName);
}

// A character from the game's template, posed: it has no player behind it, so
// its own components leave it as it is set here.
GameObject* Character(Engine& e, int index, Vec3 at, int state, Color tint, bool facingLeft) {
  // Null when the template cannot be instantiated, so a caller must test the result before using
  // it.
  GameObject* c = e.Instantiate(kPlayerTemplate, at);
  if (!c) return nullptr;
  c->SetName("Player" + std::to_string(index));
  // Mirrors the character by a negative x scale, the same convention the walker uses for running
  // left.
  if (facingLeft) c->SetLocalScale({-1, 1, 1});
  if (auto* sr = c->GetComponent<SpriteRenderer>()) sr->color = tint;
  if (auto* anim = c->GetComponent<Animator>()) {
    // The index picks the animation set as well as the name: index 2 gives Player2 with the set
    // char2.
    anim->animationSet = "char" + std::to_string(index);
    anim->SetInteger("State", state);
  }
  return c;
}

// Makes a square picture without a body or collider, so physics does not move it. The object is
// returned for further components, as the projectile takes its Spin.
GameObject& Prop(Engine& e, const std::string& name, const std::string& sprite, Vec3 at, float size, int order) {
  GameObject& o = e.CreateObject(name);
  o.SetPosition(at);
  auto& sr = o.AddComponent<SpriteRenderer>();
  sr.sprite = sprite;
  sr.size = {size, size};
  sr.sortingOrder = order;
  return o;
}

// The icon of a spell of the game's catalogue; empty (a plain square) when it is not there.
std::string SpellIcon(Engine& e, const std::string& spellName) {
  // Empty catalogue entries are passed over, and the first spell with the name wins.
  for (const SpellRef& spell : SpellContent(e))
    if (spell && spell->spellName == spellName) return spell->icon;
  e.log().Error("Showcase: no spell {} in the catalogue", spellName);
  return {};
}

void BuildPanel(Engine& e, int i, bool shown) {
  // Two panels on each side of the header, like the match HUD.
  const bool left = i < 2;
  // Panels 0 and 1 sit at 150 and 430 from the left edge, panels 2 and 3 at -430 and -150 from the
  // right. The step of 280 leaves 16 between panels 264 wide.
  const float x = left ? 150.0f + 280.0f * static_cast<float>(i) : -150.0f - 280.0f * static_cast<float>(3 - i);
  auto& panel = AddWidget<Image>(e, "Panel" + std::to_string(i), nullptr, {left ? 0.0f : 1.0f, 0}, {x, 58}, {264, 88});
  panel.sprite = "panel";
  panel.color = {1, 1, 1, 0.92f};
  GameObject* p = &panel.gameObject();
  auto& stripe = AddWidget<Image>(e, "Stripe", p, {0, 0}, {0, -38}, {230, 6});
  stripe.color = ShowcasePlayerColor(i);
  auto& icon = AddWidget<Image>(e, "SpellIcon", p, {0, 0}, {-88, 4}, {60, 60});
  static const char* kSpells[] = {"Ember Dart", "Frost Shard", "Thunderclap", "Mending Bloom"};
  icon.sprite = SpellIcon(e, kSpells[i % 4]);
  auto& cooldown = AddWidget<Image>(e, "SpellCooldown", p, {0, 0}, {-88, 4}, {60, 60});
  cooldown.sprite = "cooldown";
  cooldown.fillMethod = Image::FillMethod::Radial;
  cooldown.color = {1, 1, 1, 1};
  // Fixed stages for a still picture: panel 1 shows a fill of 0.6, panel 2 one of 0.25, the others
  // none.
  cooldown.SetFillAmount(i == 1 ? 0.6f : (i == 2 ? 0.25f : 0.0f));
  GameObject& hearts = e.CreateObject("Hearts", p);
  hearts.SetLocalPosition({28, -10, 0});
  // Gives the hearts one common parent to be placed against; it is no raycast target, so it does
  // not catch the pointer.
  auto& holder = hearts.AddComponent<Widget>();
  holder.size = {150, 30};
  holder.raycastTarget = false;
  // Panel 0 has all five hearts full and panel 3 has two, so both heart sprites appear.
  const int health = 5 - i;
  for (int h = 0; h < 5; ++h) {
    // The offsets run -56, -28, 0, 28, 56, which centres the row of five on its parent.
    auto& heart = AddWidget<Image>(e, "Heart" + std::to_string(h), &hearts, {0, 0}, {-56.0f + 28.0f * h, 0}, {26, 26});
    heart.sprite = h < health ? "heart_full" : "heart_empty";
  }
  auto& score = AddWidget<Text>(e, "ScoreText", p, {0, 0}, {28, 22}, {150, 30});
  // Scores go 3, 2, 1, 0 from panel 0 to 3, and the min keeps a higher index from going below
  // zero.
  score.text = std::to_string(3 - std::min(i, 3));
  score.fontSize = 22;
  score.bold = true;
  score.color = ShowcasePlayerColor(i);
  // Done last, so a hidden panel still exists with all its children.
  if (!shown) panel.SetShown(false);
}

}  // namespace

Color ShowcasePlayerColor(int i) {
  static constexpr Color kColors[] = {{1.0f, 0.42f, 0.30f, 1}, {0.32f, 0.72f, 1.0f, 1}, {0.45f, 0.92f, 0.35f, 1},
                                      {1.0f, 0.82f, 0.25f, 1}};
  // The double remainder keeps any index inside the table: 5 gives 1, and -1 gives 3, where a
  // single % would leave -1.
  return kColors[((i % 4) + 4) % 4];
}

void RegisterShowcaseScene(Engine& engine, ShowcaseOptions options) {
  // The player template stands for the whole set: when it is there, the others are taken as
  // registered too.
  if (!engine.HasTemplate(kPlayerTemplate)) RegisterTemplates(engine);
  engine.RegisterScene("Showcase", [options](Engine& e) {
    GameObject& cam = e.CreateObject("Main Camera");
    cam.SetPosition({0, 1.2f, -10});
    auto& camera = cam.AddComponent<Camera>();
    camera.orthographicSize = 7.5f;
    BuildTiles(e, options.map);

    // The walker must be kept as a pointer, because the character may be null and the component is
    // added only when it is not.
    GameObject* walker = Character(e, 0, {-5.5f, 4.1f, 0}, 1, Color::White(), false);
    if (options.walker && walker) walker->AddComponent<ShowcaseWalker>();
    // The effects below look up Player1 and Player3 by name, so the characters have to be created
    // before them.
    Character(e, 1, {5.0f, 4.4f, 0}, 2, Color::White(), true);
    Character(e, 2, {0.4f, 1.1f, 0}, 3, Color::Blue(), false);             // stunned
    Character(e, 3, {11.5f, 2.1f, 0}, 0, {1, 0.25f, 0.25f, 1}, true);      // hit: red flash

    // A projectile and a pickup as pictures only: the game's own would fly off and bob.
    Prop(e, "Projectile", "proj_fire", {-2.2f, 4.2f, 0}, 0.7f, 20).AddComponent<Spin>();
    Prop(e, "Pickup", "pickup_health", {-12, 2.1f, 0}, 0.8f, 5);

    // The game's effects, on the characters they happen to.
    for (auto [effect, player] : {std::pair{"playerSpawn", "Player1"}, std::pair{"playerHeal", "Player3"}})
      if (GameObject* on = e.Find(player)) e.Instantiate(kEffectPrefix + effect, on->position(), 0, on);

    // All four panels are built whatever the option says: with two players, panels 0 and 1 are
    // shown and 2 and 3 are hidden.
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
    // The same index in the three tables describes one button. The first two hang on the left edge
    // and the last two on the right, 160 apart, which leaves 24 between buttons 136 wide.
    static const Vec2 kAnchor[] = {{0, 1}, {0, 1}, {1, 1}, {1, 1}};
    static const Vec2 kPos[] = {{110, -100}, {270, -100}, {-270, -100}, {-110, -100}};
    for (int b = 0; b < 4; ++b) {
      auto& button = AddWidget<Button>(e, kButtons[b], nullptr, kAnchor[b], kPos[b], {136, 136});
      button.sprite = kButtons[b];
      button.color = {1, 1, 1, 0.85f};
    }
  });
}

}  // namespace rumble::app

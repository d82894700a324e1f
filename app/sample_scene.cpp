/*
 * Builds a small physics scene of floor tiles and falling crates, and turns its state into text.
 * Registration only stores a builder, which makes the objects when the engine runs it. Each crate
 * records the time of its first touch of the ground, and the report reads those records from the
 * engine's objects, so it tells something useful only after the simulation has run for a while.
 */
#include "app/sample_scene.h"

#include <cstdio>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/sprite.h"

namespace rumble::app {
namespace {

class Crate : public Component {
 public:
  // Negative means not landed yet, so a landing at time 0 still counts.
  float landedAt = -1;
  void OnCollisionEnter(const Collision& c) override {
    // Later bounces keep the first time, and a touch of another crate does not count because its
    // tag is not Ground.
    if (landedAt >= 0 || !c.gameObject->CompareTag("Ground")) return;
    landedAt = engine().Now();
    engine().log().Info("{} landed at {:.2f} s", gameObject().name(), landedAt);
  }
};

}  // namespace

void RegisterSampleScene(Engine& engine) {
  engine.RegisterScene("Sample", [](Engine& e) {
    e.physics().SetGravity({0, -20});
    for (int x = -6; x <= 6; ++x) {
      GameObject& tile = e.CreateObject("Grass");
      tile.SetTag("Ground");
      tile.SetPosition({static_cast<float>(x), -3, 0});
      tile.AddComponent<BoxCollider>();
      tile.AddComponent<SpriteRenderer>().sprite = "Grass";
    }
    for (int i = 0; i < 4; ++i) {
      GameObject& crate = e.CreateObject("Crate" + std::to_string(i));
      // The crates start at heights 2.0, 3.5, 5.0 and 6.5. The gap of 1.5 is more than their size
      // of 0.8, so they never overlap at the start, even at the same x.
      crate.SetPosition({e.random().Range(-4, 4), 2.0f + 1.5f * static_cast<float>(i), 0});
      crate.AddComponent<Rigidbody>();
      crate.AddComponent<BoxCollider>().size = {0.8f, 0.8f};
      crate.AddComponent<Crate>();
    }
  });
}

std::string SampleSceneReport(Engine& engine) {
  std::string out;
  for (auto& obj : engine.objects()) {
    auto* crate = obj->GetComponent<Crate>();
    if (!crate) continue;
    char line[160];
    const Vec3 p = obj->position();
    // A crate that came down on another one never touches the ground.
    if (crate->landedAt >= 0)
      std::snprintf(line, sizeof line, "%s rests at (%.2f, %.2f), landed at %.2f s\n", obj->name().c_str(), p.x, p.y,
                    crate->landedAt);
    else
      std::snprintf(line, sizeof line, "%s rests at (%.2f, %.2f), not on the ground\n", obj->name().c_str(), p.x, p.y);
    out += line;
  }
  // Drops the last line's newline; the test is needed because pop_back on an empty string is
  // undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace rumble::app

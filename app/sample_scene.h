#pragma once
// A small scene that exercises the engine without the game: crates dropped
// on a floor of tiles. The headless runner uses it as a smoke test.
#include <string>

namespace rumble {
class Engine;
}

namespace rumble::app {

void RegisterSampleScene(Engine& engine);
// One line per crate: where it came to rest and when it first landed.
std::string SampleSceneReport(Engine& engine);

}  // namespace rumble::app

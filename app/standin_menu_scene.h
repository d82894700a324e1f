#pragma once
// A bare "Menu" scene for builds without the menu screens: the network manager
// (kept across loads) and a backend client, nothing to press.
namespace rumble {
class Engine;
}

namespace rumble::app {

void RegisterMenuScene(Engine& engine);

}  // namespace rumble::app

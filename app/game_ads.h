#pragma once
// The advertising of a client engine: our ad server over HTTP (the configured address, else
// the engine's web backend, which in local mode serves the house ads shipped with the game),
// or none when the installation says `ads = "off"`. In the browser the page's own media
// plays the ads, behind the same service.

namespace rumble {
class Engine;
namespace config { struct Config; }
}  // namespace rumble

namespace rumble::app {

// The unit ids used when the installation names none.
inline constexpr char kDefaultVideoUnit[] = "rumble-rewarded";
inline constexpr char kDefaultBannerUnit[] = "rumble-banner";

// Installs the advertising service on `engine`, whose backend is already set. False when
// advertising is off or there is no ad server to ask.
bool UseConfiguredAds(Engine& engine, const config::Config& config);

}  // namespace rumble::app

#pragma once
// The player's own settings: the nick name others see and the master volume of the sound.
// Both are stored settings of the device.
#include <string>

#include "menu/menu_ui.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rumble {

struct MenuWidgets;
class InputField;
class Slider;
class Text;

class SettingsScreen : public Component {
 public:
  static constexpr char kPlayerNameKey[] = "PlayerName";
  static constexpr char kVolumeKey[] = "Volume";  // float, 0 to 1

  // --- scene settings -------------------------------------------------------------------
  Ref<InputField> playerNameInput;   // the nick name being edited
  Ref<Slider> volumeSlider;          // the master volume, 0 to 1
  Ref<MenuUI> menu;
  Ref<Text> savedText;               // says what the last Save did: the name kept, or why not

  // --- operations -----------------------------------------------------------------------
  // Fills the controls: the current nick name, and the stored volume (the current master
  // volume, stored then, on a device that has none yet).
  void OnSetScreen();
  // The name field was edited: a non-empty text becomes the nick name and is stored; in a
  // room every member's lobby redraws with it. An empty one is ignored. savedText says which.
  void UpdatePlayerName();
  // Makes `name` the nick name at once (stored too; in a room every lobby redraws). The
  // name field's edit and a new login both end here. An empty name changes nothing.
  void TakePlayerName(const std::string& name);
  // The slider moved: stores its value and sets the master volume to it.
  void UpdateVolume();
  // Back to where the screen was opened from: the lobby while in a room, else the start.
  void OnBackButton();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  // A volume stored in an earlier run is what the player hears from the start.
  void Start() override;
};

// Builds the settings panel (the name field with its Save button, the volume slider and
// Back), hidden, and links it to `settings` and to the menu's controller.
GameObject& BuildSettingsScreen(MenuWidgets& ui, SettingsScreen& settings, MenuUI& menu);

}  // namespace rumble

#pragma once
// The join-by-code screen of the menu.
#include <string>

#include "menu/menu_ui.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/scheduler.h"
#include "platform/net/network.h"

namespace rumble {

struct MenuWidgets;
class InputField;
class Text;

// Joining a friend's room by typing its code.
class ConnectScreen : public Component, public NetworkCallbacks {
 public:
  static constexpr float kErrorSeconds = 3;
  static constexpr char kJoinFailed[] = "Failed to connect to game!";

  // --- scene settings -------------------------------------------------------------------
  Ref<InputField> roomCodeInput;     // its limit becomes the network manager's code length
  Ref<Text> errorText;               // empty when there is no error
  Ref<MenuUI> menu;

  // --- operations -----------------------------------------------------------------------
  // Keeps the typed code in capitals.
  void OnRoomCodeInputChanged();
  // Joins when the code has the length of a room code, else says how long it must be.
  void OnConnectButton();
  // Shows `textToDisplay` for three seconds; a newer error replaces it and restarts the time.
  void SetErrorText(const std::string& textToDisplay);
  void DisableErrorText();
  void OnSetScreen() {}
  void OnBackButton();

  // --- hooks ----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnRoomJoined() override;
  void OnJoinRoomFailed(int code, const std::string& message) override;

 private:
  int CodeLength() const;
  TimerId errorTimer_ = 0;
};

// Builds the join-by-code panel (hint, code field, Join and Back, the error line), hidden,
// and links it to `connect` and to the menu's controller.
GameObject& BuildConnectScreen(MenuWidgets& ui, ConnectScreen& connect, MenuUI& menu);

}  // namespace rumble

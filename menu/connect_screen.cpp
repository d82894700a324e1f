// The join-by-code screen of the menu.
#include "menu/connect_screen.h"

#include <cctype>

#include "base/text.h"
#include "menu/menu_widgets.h"
#include "net/network_manager.h"
#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace rumble {

void ConnectScreen::Awake() { menu = Ref<MenuUI>(GetComponent<MenuUI>()); }

void ConnectScreen::Start() {
  if (InputField* input = roomCodeInput.get()) input->characterLimit = CodeLength();
}

// Without a network manager the length comes from a default-constructed one, so the limit set in
// Start and the check in OnConnectButton still have a value to use.
int ConnectScreen::CodeLength() const {
  const NetworkManager* nm = engine().Instance<NetworkManager>();
  return nm ? nm->roomCodeLength : NetworkManager{}.roomCodeLength;
}

void ConnectScreen::OnRoomCodeInputChanged() {
  InputField* input = roomCodeInput.get();
  if (!input) return;
  // Works on a copy and writes it back through SetText, whose change event calls this method
  // again. Typing "ab" gives "AB" and a second call; that one finds nothing to change, so the loop
  // ends.
  std::string upper = input->text;
  // toupper is undefined for negative values, which a plain char can hold for bytes of non-ASCII
  // text, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  input->SetText(upper);  // the same text again raises nothing
}

void ConnectScreen::OnConnectButton() {
  InputField* input = roomCodeInput.get();
  const std::string code = input ? input->text : std::string();
  const int length = CodeLength();
  // Counts characters rather than bytes. With a length of 6, "ABC" skips the join and gets "Room
  // code needs to be 6 characters long!".
  if (static_cast<int>(text::Utf8Length(code)) == length) {
    NetworkManager* nm = engine().Instance<NetworkManager>();
    if (!nm) engine().log().Error("No network manager to join the room {}", code);
    // A join the client refuses itself fails as one the service refuses.
    if (!nm || !nm->AttemptJoinRoom(code)) SetErrorText(kJoinFailed);
    return;
  }
  SetErrorText("Room code needs to be " + std::to_string(length) + " characters long!");
}

void ConnectScreen::SetErrorText(const std::string& textToDisplay) {
  if (Text* t = errorText.get()) t->text = textToDisplay;
  // The older timer must go first, or it would clear the newer text early: with errors at 0 s and
  // 2 s, the second would vanish at 3 s instead of 5 s.
  if (errorTimer_ != 0) engine().CancelTimer(errorTimer_);
  Ref<ConnectScreen> self(this);
  errorTimer_ = engine().Invoke(this, kErrorSeconds, [self] {
    if (ConnectScreen* screen = self.get()) screen->DisableErrorText();
  });
}

void ConnectScreen::DisableErrorText() {
  // 0 means that no timer is pending, so the next SetErrorText has nothing to cancel.
  errorTimer_ = 0;
  if (Text* t = errorText.get()) t->text = "";
}

void ConnectScreen::OnBackButton() {
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Start);
}

// Every way into a room ends here: this screen, the room list, or creating one.
void ConnectScreen::OnRoomJoined() {
  if (MenuUI* m = menu.get()) m->SetScreen(MenuScreen::Lobby);
}

// The service's code and message are dropped; the player sees the same text as for a join refused
// locally.
void ConnectScreen::OnJoinRoomFailed(int, const std::string&) { SetErrorText(kJoinFailed); }

GameObject& BuildConnectScreen(MenuWidgets& ui, ConnectScreen& connect, MenuUI& menu) {
  GameObject& connectObj = ui.Box("ConnectScreen", nullptr, {0, 40}, {520, 400}, "panel").gameObject();
  menu.connectScreenObj = connectObj.ref();
  ui.Label("ConnectTitle", &connectObj, {0, -160}, "Join Game", 34).bold = true;
  ui.Label("ConnectHint", &connectObj, {0, -100}, "Type your friend's room code", 22, 0, {460, 36});
  InputField& codeInput = ui.Field("RoomCodeInput", &connectObj, {0, -40}, "Room code");
  connect.roomCodeInput = Ref<InputField>(&codeInput);
  {
    Ref<ConnectScreen> screen(&connect);
    codeInput.onValueChanged.Subscribe([screen](const std::string&) {
      if (ConnectScreen* c = screen.get()) c->OnRoomCodeInputChanged();
    });
  }
  OnClick(ui.Press("Connect", &connectObj, {0, 40}, "Join"), &connect, &ConnectScreen::OnConnectButton);
  OnClick(ui.Press("ConnectBack", &connectObj, {0, 110}, "Back"), &connect, &ConnectScreen::OnBackButton);
  Text& connectError = ui.Label("ConnectError", &connectObj, {0, 165}, "", 22, 0, {500, 36});
  connectError.color = kMenuMessage;
  connect.errorText = Ref<Text>(&connectError);
  connectObj.SetActive(false);
  return connectObj;
}

}  // namespace rumble

// The settings screen on full game clients over the in-memory room service, with the real
// backend in-process: when its button answers, the stored name and volume, a name change
// seen in every lobby, and the volume the sound device plays at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "menu/lobby_screen.h"
#include "menu/menu_ui.h"
#include "menu/settings_screen.h"
#include "net/network_manager.h"
#include "platform/audio/openal_audio.h"
#include "platform/core/engine.h"
#include "platform/net/network.h"
#include "platform/resources/resources.h"
#include "platform/storage/settings.h"
#include "platform/ui/widgets.h"
#include "tests/support/menu_fixture.h"

namespace rumble {
namespace {

using Client = test::MenuClient;

class SettingsScreenTest : public test::MenuTest {
 protected:
  SettingsScreenTest() : MenuTest(60) {}

  static SettingsScreen& Screen(Client& c) { return *c.menu()->settingsScreen; }
  // Opens the settings screen by its button on the start screen.
  void Open(Client& c) {
    c.Tap(*c.menu()->settingsButton);
    Run(1);
    ASSERT_EQ(c.menu()->screen(), MenuScreen::Settings);
  }
  // Types `name` into the emptied name field and presses Save.
  void Rename(Client& c, const std::string& name) {
    InputField& field = *Screen(c).playerNameInput;
    field.SetText("");
    c.Tap(field);
    Run(1);
    c.keys->Type(name);
    Run(1);
    c.TapNamed("SaveName");
    Run(1);
  }
};

TEST_F(SettingsScreenTest, TheButtonAnswersOnceConnectedAndAfterAMatchOnlyOutsideTheRoom) {
  Client& a = Add("a");
  a.engine->Step(kFrame);
  EXPECT_FALSE(a.menu()->settingsButton->clickable);  // the menu starts
  Run(5);
  EXPECT_TRUE(a.menu()->settingsButton->clickable);   // connected
  Open(a);
  a.TapNamed("SettingsBack");
  Run(1);
  EXPECT_EQ(a.menu()->screen(), MenuScreen::Start);

  HostRoom(a);
  EXPECT_TRUE(a.menu()->settingsButton->clickable);  // entering a room leaves it as it was
  Client& b = Add("b");  // a match needs a second player
  for (int i = 0; i < 200 && !(b.menu() && b.menu()->joinGameButton->clickable); ++i) Run(1);
  {
    Engine::Scope scope(*b.engine);
    ASSERT_TRUE(b.manager()->AttemptJoinRoom(a.net()->Room().name));
  }
  Run(5);

  {
    Engine::Scope scope(*a.engine);
    a.lobby()->OnStartGame();
  }
  Run(4);
  ASSERT_EQ(a.engine->sceneName(), "Game");
  {
    Engine::Scope scope(*a.engine);
    a.manager()->HostBackToMenu();
  }
  Run(3);
  ASSERT_EQ(a.menu()->screen(), MenuScreen::Lobby);
  EXPECT_FALSE(a.menu()->settingsButton->clickable);  // back from a match, still in the room

  a.TapNamed("Leave");
  Run(5);
  EXPECT_TRUE(a.menu()->settingsButton->clickable);   // the leave's ConnectedToServer
}

TEST_F(SettingsScreenTest, ANameChangeIsStoredAndOnlyInARoomRedrawsEveryLobby) {
  Client& host = Add("host");
  Client& guest = Add("guest");
  Run(5);
  Settings& stored = guest.engine->settings();

  // Outside a room: the name and the stored setting change, and only the name is sent.
  Open(guest);
  EXPECT_EQ(Screen(guest).playerNameInput->text, guest.net()->NickName());
  const uint64_t before = hub.Server().Stats().messagesIn;
  Rename(guest, "Zed");
  EXPECT_EQ(guest.net()->NickName(), "Zed");
  EXPECT_EQ(stored.GetString("PlayerName"), "Zed");
  EXPECT_EQ(hub.Server().Stats().messagesIn, before + 1);
  EXPECT_EQ(Screen(guest).savedText->text, "Saved: others see you as Zed.");

  // In a room: the new name shows in both lobbies, the changer's at once.
  const std::string code = HostRoom(host);
  {
    Engine::Scope scope(*guest.engine);
    ASSERT_TRUE(guest.manager()->AttemptJoinRoom(code));
  }
  Run(5);
  ASSERT_TRUE(guest.net()->InRoom());
  guest.TapNamed("LobbySettings");  // the lobby offers the settings
  Run(1);
  ASSERT_EQ(guest.menu()->screen(), MenuScreen::Settings);
  Rename(guest, "Bea");
  guest.TapNamed("SettingsBack");
  Run(1);
  EXPECT_EQ(guest.menu()->screen(), MenuScreen::Lobby);  // back where it was opened from
  EXPECT_EQ(guest.lobby()->playerUI[1].nameText->text, "Bea");
  Run(3);
  EXPECT_EQ(host.lobby()->playerUI[1].nameText->text, "Bea");
  EXPECT_EQ(host.lobby()->playerUI[0].nameText->text, host.net()->NickName());

  // An emptied field changes nothing, and shows the name that stays.
  guest.menu()->SetScreen(MenuScreen::Settings);
  EXPECT_EQ(Screen(guest).savedText->text, "");  // each visit starts without the last one's word
  Rename(guest, "");
  EXPECT_EQ(Screen(guest).savedText->text, "A name cannot be empty: you stay Bea.");
  EXPECT_EQ(guest.net()->NickName(), "Bea");
  EXPECT_EQ(stored.GetString("PlayerName"), "Bea");
  EXPECT_EQ(Screen(guest).playerNameInput->text, "Bea");
  Run(3);
  EXPECT_EQ(host.lobby()->playerUI[1].nameText->text, "Bea");
}

TEST_F(SettingsScreenTest, TheSliderSetsTheVolumeTheDevicePlaysAtAndItIsKept) {
  // OpenAL Soft's null driver: real sources and a real listener, no sound card.
  setenv("ALSOFT_DRIVERS", "null", 1);
  Client& a = Add("a");
  std::unique_ptr<OpenALAudio> device = OpenALAudio::Open(DefaultAssetsDir() + "/Sounds", &a.engine->log(), 4, true);
  ASSERT_NE(device, nullptr);
  OpenALAudio& openal = *device;
  a.engine->SetAudio(std::move(device));
  Run(5);
  Settings& stored = a.engine->settings();
  ASSERT_FALSE(stored.HasKey("Volume"));  // a new device

  Open(a);
  EXPECT_FLOAT_EQ(stored.GetFloat("Volume"), 1);  // the first opening stores the volume there is
  Slider& slider = *Screen(a).volumeSlider;
  EXPECT_FLOAT_EQ(slider.value, 1);

  const ScreenRect bar = slider.screenRect();
  a.engine->ui().Tap({bar.min.x + bar.size().x * 0.25f, bar.center().y});
  Run(1);
  EXPECT_NEAR(slider.value, 0.25f, 0.01f);
  EXPECT_NEAR(stored.GetFloat("Volume"), 0.25f, 0.01f);
  EXPECT_NEAR(openal.listenerGain(), 0.25f, 0.01f);
  // A drag along the bar follows the pointer.
  a.engine->ui().PointerDown({bar.min.x + bar.size().x * 0.5f, bar.center().y});
  a.engine->ui().PointerMove({bar.min.x + bar.size().x * 0.25f, bar.center().y + 30});
  a.engine->ui().PointerUp({bar.min.x + bar.size().x * 0.25f, bar.center().y + 30});
  Run(1);
  EXPECT_NEAR(slider.value, 0.25f, 0.01f);
  EXPECT_NEAR(openal.listenerGain(), 0.25f, 0.01f);

  // The next start of the menu plays at the stored volume before the screen is opened.
  a.engine->audio().SetMasterVolume(1);
  a.engine->LoadScene("Menu");
  Run(2);
  EXPECT_NEAR(openal.listenerGain(), 0.25f, 0.01f);
  EXPECT_NEAR(Screen(a).volumeSlider->value, 0.25f, 0.01f);
}

}  // namespace
}  // namespace rumble

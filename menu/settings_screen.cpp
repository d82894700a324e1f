/*
 * Keeps the player's name and the sound volume in step between the stored settings, the screen's
 * controls and the services that use them. Start() applies a stored volume, OnSetScreen() refills
 * the controls whenever the menu shows the screen, and edits come back through UpdatePlayerName()
 * and UpdateVolume(), which store and apply them at once. BuildSettingsScreen() makes the controls
 * and wires their events to those methods.
 */
#include "menu/settings_screen.h"

#include "menu/menu_widgets.h"
#include "net/remote_calls.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/storage/settings.h"
#include "platform/ui/widgets.h"

namespace rumble {

void SettingsScreen::Awake() { menu = Ref<MenuUI>(GetComponent<MenuUI>()); }

void SettingsScreen::Start() {
  Settings& settings = engine().settings();
  // Without a stored volume the audio keeps its own level; the default of 1 is not forced on it.
  if (settings.HasKey(kVolumeKey)) engine().audio().SetMasterVolume(settings.GetFloat(kVolumeKey, 1));
  // The slider starts where the sound is, so that filling it changes nothing unasked.
  if (Slider* slider = volumeSlider.get()) slider->value = engine().audio().masterVolume();
}

void SettingsScreen::OnSetScreen() {
  Settings& settings = engine().settings();
  if (Text* t = savedText.get()) t->text.clear();
  if (InputField* field = playerNameInput.get()) {
    const Network* net = Network::Of(engine());
    // The name in use on the network wins over the stored one, which only fills in when there is
    // no network or its name is empty.
    const std::string name = net && !net->NickName().empty() ? net->NickName() : settings.GetString(kPlayerNameKey);
    field->SetText(name);
  }
  Slider* slider = volumeSlider.get();
  if (settings.HasKey(kVolumeKey)) {
    if (slider) slider->SetValue(settings.GetFloat(kVolumeKey, 1));
  } else {
    const float volume = engine().audio().masterVolume();
    if (slider) slider->SetValue(volume);
    // The first opening stores the current volume, so later ones take the branch above.
    settings.SetFloat(kVolumeKey, volume);
  }
}

void SettingsScreen::UpdatePlayerName() {
  InputField* field = playerNameInput.get();
  if (!field) return;
  Network* net = Network::Of(engine());
  Text* said = savedText.get();
  if (field->text.empty()) {
    // Nothing to take over: the field shows the name that stays.
    const std::string kept = net ? net->NickName() : engine().settings().GetString(kPlayerNameKey);
    field->SetText(kept);
    if (said) {
      said->text = "A name cannot be empty: you stay " + kept + ".";
      said->color = kMenuMessage;
    }
    return;
  }
  TakePlayerName(field->text);
  // Read back after TakePlayerName(), since the service may have shortened the name; the field and
  // the message then show what the others see.
  const std::string name = net ? net->NickName() : field->text;
  if (name != field->text) field->SetText(name);  // the service keeps names shorter
  if (said) {
    said->text = "Saved: others see you as " + name + ".";
    said->color = kMenuHint;
  }
}

// An empty name is ignored, so it cannot overwrite the stored one.
void SettingsScreen::TakePlayerName(const std::string& wanted) {
  if (wanted.empty()) return;
  Network* net = Network::Of(engine());
  std::string name = wanted;
  if (net) {
    net->SetNickName(name);
    name = net->NickName();  // what the others see, within the service's length
  }
  // Stores the name as the service kept it, not as it was typed, so that both agree at the next
  // start.
  engine().settings().SetString(kPlayerNameKey, name);
  // Outside a room there is no lobby to redraw. Inside one, the new name is set before the members
  // are asked to redraw.
  if (!net || !net->InRoom()) return;
  MenuUI* m = menu.get();
  if (m && m->netView) calls::UpdateUI.Send(*m->netView, CallTarget::All);
}

void SettingsScreen::UpdateVolume() {
  const Slider* slider = volumeSlider.get();
  if (!slider) return;
  engine().settings().SetFloat(kVolumeKey, slider->value);
  engine().audio().SetMasterVolume(slider->value);
}

// Also reached by Escape, through MenuUI::OnBack(). It goes by whether the client is in a room
// now, not by where the screen was opened from.
void SettingsScreen::OnBackButton() {
  const Network* net = Network::Of(engine());
  if (MenuUI* m = menu.get()) m->SetScreen(net && net->InRoom() ? MenuScreen::Lobby : MenuScreen::Start);
}

GameObject& BuildSettingsScreen(MenuWidgets& ui, SettingsScreen& settings, MenuUI& menu) {
  GameObject& screen = ui.Box("SettingsScreen", nullptr, {0, 40}, {560, 440}, "panel").gameObject();
  menu.settingsScreenObj = screen.ref();
  ui.Label("SettingsTitle", &screen, {0, -180}, "Settings", 34).bold = true;

  ui.Label("NameTitle", &screen, {0, -120}, "Your name", 24);
  InputField& name = ui.Field("PlayerNameInput", &screen, {-70, -70}, "Your name", 0, 20);
  Button& save = ui.Press("SaveName", &screen, {160, -70}, "Save", 0, {130, 48});
  settings.playerNameInput = Ref<InputField>(&name);
  settings.savedText = Ref<Text>(&ui.Label("NameSaved", &screen, {0, -28}, "", 20, 0, {500, 30}));
  // The message contains the player's name, so its length varies while the line is 500 wide.
  settings.savedText->shrinkToFit = true;
  {
    Ref<SettingsScreen> self(&settings);
    // Enter in the field, or its Save button, ends the edit.
    name.onEndEdit.Subscribe([self](const std::string&) {
      if (SettingsScreen* s = self.get()) s->UpdatePlayerName();
    });
    // Save ends the edit instead of calling UpdatePlayerName() itself, so Enter and the button
    // share the one handler above. The Refs let a handler do nothing once its target is gone.
    Ref<InputField> field(&name);
    save.onClick.Subscribe([field] {
      if (InputField* f = field.get()) f->EndEdit();
    });
  }

  ui.Label("VolumeTitle", &screen, {0, 10}, "Volume", 24);
  Slider& volume = ui.Bar("VolumeSlider", &screen, {0, 60}, {400, 40});
  settings.volumeSlider = Ref<Slider>(&volume);
  {
    Ref<SettingsScreen> self(&settings);
    volume.onValueChanged.Subscribe([self](float) {
      if (SettingsScreen* s = self.get()) s->UpdateVolume();
    });
  }

  OnClick(ui.Press("SettingsBack", &screen, {0, 160}, "Back", 0, {220, 52}), &settings, &SettingsScreen::OnBackButton);
  // Stays hidden until MenuUI::SetScreen() shows it through settingsScreenObj.
  screen.SetActive(false);
  return screen;
}

}  // namespace rumble

/*
 * Runs a two-state prompt on the engine's clock: askedAt_ holds the time of the first Escape, and
 * a negative value means nothing is asked.
 */
#include "match/quit_prompt.h"

#include "platform/core/engine.h"
#include "platform/input/input.h"

namespace rumble {

namespace {

// A key other than Escape went down this frame, or something was typed.
bool AnotherKeyDown(const Input& in) {
  for (size_t k = 0; k < static_cast<size_t>(Key::Count); ++k) {
    const Key key = static_cast<Key>(k);
    if (key != Key::Escape && in.GetKeyDown(key)) return true;
  }
  return !in.typedText().empty();
}

}  // namespace

void QuitPrompt::Start() { Show(false); }

void QuitPrompt::Update() {
  const Input& in = engine().input();
  const bool escape = in.GetKeyDown(Key::Escape);
  if (!asking()) {
    if (!escape) return;
    // Returning after this keeps the same key press from also counting as the confirmation.
    askedAt_ = engine().Now();
    Show(true);
    return;
  }
  // Tested before the timeout, so an Escape in the very frame the time runs out still quits.
  if (escape) {
    engine().log().Info("Quitting the game from the match");
    engine().Quit();
    return;
  }
  if (AnotherKeyDown(in) || engine().Now() - askedAt_ >= confirmSeconds) {
    askedAt_ = -1;
    Show(false);
  }
}

void QuitPrompt::Show(bool shown) {
  if (Text* t = prompt.get()) {
    t->text = shown ? kAsk : "";
    t->SetShown(shown);
  }
}

}  // namespace rumble

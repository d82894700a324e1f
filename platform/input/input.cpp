/*
 * Derives each frame's key edges by comparing the keys held now with the last frame's; EndFrame
 * clears the edges and the typed text.
 */
#include "platform/input/input.h"

namespace rumble {

Input::Input() : source_(std::make_shared<ScriptedInput>()) {}

void Input::BeginFrame() {
  previous_ = held_;
  // Without a source, held_ keeps its last keys.
  if (source_) source_->Poll(held_, typed_);
  down_ = held_ & ~previous_;
  up_ = previous_ & ~held_;
}

void Input::EndFrame() {
  down_.reset();
  up_.reset();
  typed_.clear();
}

float Input::GetAxis(std::string_view name) const {
  if (name != "Horizontal") return 0;
  float v = 0;
  if (GetKey(Key::Right) || GetKey(Key::D)) v += 1;
  if (GetKey(Key::Left) || GetKey(Key::A)) v -= 1;
  return v;
}

}  // namespace rumble

#pragma once
// The full-screen player of a rewarded video: the picture letterboxed over everything, its
// sound through the engine's audio, a count-down of the watch time and a close button. It
// plays on the engine's clock, so a headless engine decodes every frame too.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace rumble {
class AudioStream;
class PixelImage;
class Text;
class Button;
}  // namespace rumble

namespace rumble::ads {

class VideoDecoder;

class VideoPlayer : public Component {
 public:
  // Draw order of the player, above every menu and banner.
  static constexpr int kOrder = 1000;

  // Builds the player's widgets on a new object named "RewardedVideo" in the current scene.
  // `onCountdownDone` runs once when the watch time has passed; `onClose` once when the
  // user closes the video or it has played to its end after the watch time.
  static VideoPlayer& Create(Engine& engine, std::unique_ptr<VideoDecoder> decoder, double watchSeconds,
                             std::function<void()> onCountdownDone, std::function<void(bool finished)> onClose);

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Closes as the close button does.
  void Close();
  double playedSeconds() const { return played_; }
  int framesShown() const { return framesShown_; }
  bool countdownDone() const { return countdownDone_; }

 private:
  void Finish(bool finished);

  std::unique_ptr<VideoDecoder> decoder_;
  std::unique_ptr<AudioStream> sound_;
  double watchSeconds_ = 0;
  double played_ = 0;
  int framesShown_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool countdownDone_ = false;
  bool closed_ = false;
  std::function<void()> onCountdownDone_;
  std::function<void(bool)> onClose_;
  Ref<PixelImage> picture_;
  Ref<Text> countdown_;
  Ref<Button> close_;
  struct Pending;
  std::unique_ptr<Pending> next_;  // the next frame, decoded ahead
};

}  // namespace rumble::ads

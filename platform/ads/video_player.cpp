/*
 * Shows a decoded video over the whole canvas and reports its two milestones, the end of the watch
 * time and the close. Create builds the widgets and hands the decoder and callbacks to the
 * component; Start opens the sound and shows the first frame; Update then advances the clock,
 * decodes what is due and refreshes the count-down. Every ending goes through closed_, which lets
 * onClose_ run only once.
 */
#include "platform/ads/video_player.h"

#include <cmath>

#include "platform/ads/media.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

namespace rumble::ads {

// One frame of look-ahead. `valid` means the frame is decoded but not yet due, so it must be kept
// for a later Update.
struct VideoPlayer::Pending {
  VideoFrame frame;
  bool valid = false;
};

VideoPlayer& VideoPlayer::Create(Engine& engine, std::unique_ptr<VideoDecoder> decoder, double watchSeconds,
                                 std::function<void()> onCountdownDone, std::function<void(bool)> onClose) {
  engine.BeginConstruction();
  GameObject& root = engine.CreateObject("RewardedVideo");
  // The root sits at the canvas centre, so the children's positions below are offsets from the
  // middle: minus half the width plus 150 lies 150 from the edge at x = 0.
  root.SetLocalPosition({Canvas::kWidth * 0.5f, Canvas::kHeight * 0.5f, 0});
  auto& backdrop = root.AddComponent<Image>();
  backdrop.anchor = {0, 0};
  backdrop.size = {Canvas::kWidth, Canvas::kHeight};
  backdrop.color = {0, 0, 0, 1};
  backdrop.drawOrder = kOrder;  // takes every press that misses the close button

  // The picture keeps its shape: as large as the screen allows, centred.
  const float aspect = static_cast<float>(decoder->width()) / static_cast<float>(decoder->height());
  // Fits the width first, then the height if that overflows. On a 1280 by 720 canvas, a video of
  // aspect 0.5 would first get 1280 by 2560, then 360 by 720.
  float w = Canvas::kWidth, h = Canvas::kWidth / aspect;
  if (h > Canvas::kHeight) {
    h = Canvas::kHeight;
    w = h * aspect;
  }
  GameObject& pictureObj = engine.CreateObject("RewardedVideoPicture", &root);
  auto& picture = pictureObj.AddComponent<PixelImage>();
  picture.size = {w, h};
  picture.drawOrder = kOrder + 1;

  GameObject& countObj = engine.CreateObject("RewardedVideoCountdown", &root);
  countObj.SetLocalPosition({-Canvas::kWidth * 0.5f + 150, -Canvas::kHeight * 0.5f + 36, 0});
  auto& countdown = countObj.AddComponent<Text>();
  countdown.size = {280, 48};
  countdown.fontSize = 26;
  countdown.bold = true;
  countdown.drawOrder = kOrder + 3;

  GameObject& closeObj = engine.CreateObject("RewardedVideoClose", &root);
  closeObj.SetLocalPosition({Canvas::kWidth * 0.5f - 44, -Canvas::kHeight * 0.5f + 44, 0});
  auto& close = closeObj.AddComponent<Button>();
  close.size = {64, 64};
  close.sprite = "";  // a plain dark square over any picture
  close.color = {0.05f, 0.05f, 0.1f, 0.6f};
  close.drawOrder = kOrder + 3;
  GameObject& closeLabel = engine.CreateObject("RewardedVideoCloseLabel", &closeObj);
  auto& x = closeLabel.AddComponent<Text>();
  x.text = "X";
  x.size = {64, 64};
  x.fontSize = 30;
  x.bold = true;
  x.drawOrder = kOrder + 4;

  auto& player = root.AddComponent<VideoPlayer>();
  player.decoder_ = std::move(decoder);
  player.watchSeconds_ = watchSeconds;
  player.onCountdownDone_ = std::move(onCountdownDone);
  player.onClose_ = std::move(onClose);
  player.picture_ = Ref<PixelImage>(&picture);
  player.countdown_ = Ref<Text>(&countdown);
  player.close_ = Ref<Button>(&close);
  // The click handler goes through a Ref and tests it, so a click finding no player does nothing.
  Ref<VideoPlayer> self(&player);
  close.onClick.Subscribe([self] {
    if (VideoPlayer* p = self.get()) p->Close();
  });
  engine.EndConstruction();
  return player;
}

void VideoPlayer::Start() {
  if (decoder_ && decoder_->hasSound()) sound_ = engine().audio().OpenStream(decoder_->sampleRate(), decoder_->channels());
  // Must exist before Update, which reads it at once.
  next_ = std::make_unique<Pending>();
  Update();  // the first frame shows at once
}

void VideoPlayer::Update() {
  if (closed_ || !decoder_) return;
  // The first call adds no time, so playback starts at 0 whatever the frame's delta is.
  if (started_) played_ += engine().DeltaTime();
  started_ = true;
  // Show the latest frame that is due; decode ahead by one.
  std::vector<SoundChunk> sound;
  std::shared_ptr<Pixels> shown;
  while (!ended_) {
    if (!next_->valid) {
      next_->valid = decoder_->NextFrame(next_->frame, sound);
      if (!next_->valid) {
        // Also reached when decoding fails; the last picture then stays up until the watch time
        // has passed.
        ended_ = true;
        break;
      }
    }
    // The first frame is shown even if its time is later than 0. With played_ at 0.1 and frames at
    // 0.04, 0.08 and 0.12, the loop takes two, shows the one at 0.08 and keeps 0.12 waiting.
    if (next_->frame.time > played_ && framesShown_ > 0) break;
    shown = std::move(next_->frame.picture);
    next_->valid = false;
    // Counts frames passed over in a slow update too, not just those that reach the screen.
    ++framesShown_;
  }
  if (shown) {
    if (PixelImage* p = picture_.get()) p->SetPixels(std::move(shown));
  }
  if (sound_) {
    for (const SoundChunk& c : sound) sound_->Queue(c.samples.data(), c.samples.size());
  }

  const double left = watchSeconds_ - played_;
  if (!countdownDone_ && left <= 0) {
    // Set before the callback so that it cannot run twice.
    countdownDone_ = true;
    if (onCountdownDone_) onCountdownDone_();
  }
  if (Text* t = countdown_.get()) {
    // Rounded up: 4.2 seconds left reads 5, and 0 is never shown.
    t->text = countdownDone_ ? "Reward earned" : "Reward in " + std::to_string(static_cast<int>(std::ceil(left)));
  }
  // Both are needed: a short video waits for the watch time, and a long one plays on after the
  // reward.
  if (ended_ && countdownDone_) Finish(true);
}

// Reports false even after the count-down is done; the earned reward is told by onCountdownDone_
// alone.
void VideoPlayer::Close() { Finish(false); }

void VideoPlayer::Finish(bool finished) {
  if (closed_) return;
  // Set before onClose_ and Destroy, so neither a nested Close nor OnDestroy reports a second
  // ending.
  closed_ = true;
  sound_.reset();
  if (onClose_) onClose_(finished);
  engine().Destroy(&gameObject());
}

void VideoPlayer::OnDestroy() {
  // Gone with its scene: the video counts as closed.
  if (!closed_) {
    closed_ = true;
    sound_.reset();
    if (onClose_) onClose_(false);
  }
}

}  // namespace rumble::ads

#pragma once
// Keyboard-like input of one engine: keys held, gone down or up this frame,
// and the named axis "Horizontal". The keys come from an InputSource: the
// window's keyboard, or a bot or test that drives the same keys.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rumble {

enum class Key : uint8_t { Left, Right, Up, Down, Space, Escape, A, D, W, S, Enter, Backspace, Count };

using KeySet = std::bitset<static_cast<size_t>(Key::Count)>;

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Called once at the start of every frame: the keys held now and any text typed since the last call.
  virtual void Poll(KeySet& held, std::string& typed) = 0;
};

// Keys set by code: bots and tests press and release them like fingers would.
// In typed text, the editing keys: one press of each, every repeat of a held one included, in
// the place it came among the characters (a keyboard's presses within one frame are all kept
// so). Typed characters are never control characters, so these cannot be taken for text.
inline constexpr char kTypedBackspace = '\b';     // erase the character before the caret
inline constexpr char kTypedDelete = '\x7f';      // erase the character after it
inline constexpr char kTypedSelectAll = '\x01';   // Ctrl+A: the next key acts on the whole text
inline constexpr char kTypedHome = '\x02';        // the caret to the start
inline constexpr char kTypedEnd = '\x03';         // the caret to the end
inline constexpr char kTypedCaretLeft = '\x04';   // the caret one character back
inline constexpr char kTypedCaretRight = '\x05';  // the caret one character on

class ScriptedInput : public InputSource {
 public:
  void SetKey(Key k, bool held) { held_[static_cast<size_t>(k)] = held; }
  bool IsHeld(Key k) const { return held_[static_cast<size_t>(k)]; }
  void ReleaseAll() { held_.reset(); }
  void Type(std::string_view text) { typed_ += text; }
  void Poll(KeySet& held, std::string& typed) override {
    held = held_;
    typed += typed_;
    typed_.clear();
  }

 private:
  KeySet held_;
  std::string typed_;
};

class Input {
 public:
  Input();
  void SetSource(std::shared_ptr<InputSource> source) { source_ = std::move(source); }
  InputSource* source() const { return source_.get(); }

  bool GetKey(Key k) const { return held_[Index(k)]; }
  bool GetKeyDown(Key k) const { return down_[Index(k)]; }
  bool GetKeyUp(Key k) const { return up_[Index(k)]; }
  // "Horizontal": Right or D give +1, Left or A give -1, both or none give 0. Unknown names read 0.
  float GetAxis(std::string_view name) const;
  // Text typed this frame (for focused input fields).
  const std::string& typedText() const { return typed_; }

  // Frame hooks called by the engine.
  void BeginFrame();
  void EndFrame();

 private:
  static size_t Index(Key k) { return static_cast<size_t>(k); }
  std::shared_ptr<InputSource> source_;
  KeySet held_, previous_, down_, up_;
  std::string typed_;
};

}  // namespace rumble

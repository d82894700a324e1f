/*
 * Drives buttons, images and text fields inside a headless test engine and checks what the user
 * would get: clicks, positions, text and caret. The fixture owns the engine, and each test builds
 * its own widgets in it. Input is given first, as pointer events or as text from a scripted key
 * source, and an engine step follows before the results are read. Two tests are tables of cases
 * run against one shared field, so each row sets the text afresh.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "tests/support/test_engine.h"

namespace rumble {
namespace {

class UiTest : public ::testing::Test {
 protected:
  // Declaration order matters: the engine is configured from the directory and the scope is opened
  // on the engine. Destruction runs the other way, so the scope closes before the engine goes and
  // the directory is destroyed last.
  test::TempDir dir;
  Engine engine{test::ConfigIn(dir)};
  Engine::Scope scope{engine};

  // The offset is from the default anchor, which puts {0, 0} at screen point (640, 360). With a
  // size of 200 by 80 such a button covers x 540 to 740 and y 320 to 400. Where buttons overlap,
  // the higher order gets the click.
  Button& MakeButton(const char* name, Vec2 offset, int order = 0) {
    GameObject& o = engine.CreateObject(name);
    o.SetLocalPosition({offset.x, offset.y, 0});
    auto& b = o.AddComponent<Button>();
    b.size = {200, 80};
    b.drawOrder = order;
    return b;
  }
};

TEST_F(UiTest, ClickGoesToTheTopmostShownButtonOnly) {
  int under = 0, over = 0;
  MakeButton("under", {0, 0}).onClick.Subscribe([&] { ++under; });
  Button& top = MakeButton("over", {0, 0}, 1);
  top.onClick.Subscribe([&] { ++over; });
  const Vec2 centre{640, 360};

  engine.ui().Tap(centre);
  engine.Step(0.016f);
  EXPECT_EQ(over, 1);
  EXPECT_EQ(under, 0);

  top.SetShown(false);  // a hidden button takes no clicks
  engine.ui().Tap(centre);
  engine.Step(0.016f);
  EXPECT_EQ(over, 1);
  EXPECT_EQ(under, 1);

  engine.ui().Tap({10, 10});  // outside every button
  engine.Step(0.016f);
  EXPECT_EQ(under, 1);
}

TEST_F(UiTest, NotClickableButtonAndPressDraggedAwayDoNotClick) {
  int clicks = 0;
  Button& b = MakeButton("start", {0, 0});
  b.onClick.Subscribe([&] { ++clicks; });
  b.clickable = false;
  engine.ui().Tap({640, 360});
  engine.Step(0.016f);
  EXPECT_EQ(clicks, 0);
  b.clickable = true;
  // The press lands on the button but the release is outside it, so being clickable again is not
  // enough for a click.
  engine.ui().PointerDown({640, 360});
  engine.ui().PointerUp({50, 50});
  engine.Step(0.016f);
  EXPECT_EQ(clicks, 0);
}

TEST_F(UiTest, ChildWidgetsFollowTheirParentAndAnchors) {
  GameObject& panel = engine.CreateObject("panel");
  auto& w = panel.AddComponent<Image>();
  // Anchored at the corner, the panel's local position is its screen position, (100, 50). The
  // heart keeps its default anchor, yet is placed from its parent.
  w.anchor = {0, 0};
  panel.SetLocalPosition({100, 50, 0});
  GameObject& heart = engine.CreateObject("heart", &panel);
  heart.SetLocalPosition({10, 0, 0});
  auto& h = heart.AddComponent<Image>();
  h.size = {20, 20};
  EXPECT_EQ(h.ScreenPosition(), Vec2(110, 50));
  // The position is the middle of the rectangle: (110, 50) less half of 20 each way.
  EXPECT_EQ(h.screenRect().min, Vec2(100, 40));
}

TEST_F(UiTest, InputFieldTakesTypedTextUpToItsLimit) {
  GameObject& o = engine.CreateObject("code");
  auto& field = o.AddComponent<InputField>();
  field.size = {300, 60};
  field.characterLimit = 5;
  std::string changed, ended;
  field.onValueChanged.Subscribe([&](const std::string& t) { changed = t; });
  field.onEndEdit.Subscribe([&](const std::string& t) { ended = t; });
  auto keys = std::make_shared<ScriptedInput>();
  engine.input().SetSource(keys);
  // Only a focused field takes typed text, and the tap gives it focus.
  engine.ui().Tap({640, 360});
  engine.Step(0.016f);
  EXPECT_TRUE(field.focused());
  keys->Type("K7ZQ2XY");
  engine.Step(0.016f);
  EXPECT_EQ(field.text, "K7ZQ2");
  EXPECT_EQ(changed, "K7ZQ2");
  // Backspace presses within one frame each erase one character, where they came.
  keys->Type("\b\b\bAB\b");
  // Traced in order: K7ZQ2 loses three to K7, AB makes K7AB, and the last erase leaves K7A.
  engine.Step(0.016f);
  EXPECT_EQ(field.text, "K7A");
  keys->Type("BCD\b");  // past the limit nothing is taken, so the press erases the last one kept
  engine.Step(0.016f);
  EXPECT_EQ(field.text, "K7AB");
  keys->Type("2");
  engine.Step(0.016f);
  keys->SetKey(Key::Enter, true);
  engine.Step(0.016f);
  EXPECT_EQ(ended, "K7AB2");
  EXPECT_FALSE(field.focused());
}

TEST_F(UiTest, InputFieldEditsAtItsCaretAndCtrlAReplacesTheWholeText) {
  GameObject& o = engine.CreateObject("name");
  auto& field = o.AddComponent<InputField>();
  field.size = {300, 60};
  field.characterLimit = 6;
  auto keys = std::make_shared<ScriptedInput>();
  engine.input().SetSource(keys);
  // One-character strings, so that the control codes can be joined with plain letters into one
  // typed sequence.
  const std::string home(1, kTypedHome), end(1, kTypedEnd), left(1, kTypedCaretLeft), right(1, kTypedCaretRight),
      all(1, kTypedSelectAll), del(1, kTypedDelete);
  struct Case {
    const char* what;
    std::string start, typed, text;
    // A byte offset into the text, not a count of characters.
    size_t caret;
    bool selected = false;
  };
  // For example, Delete on "carol" from Home leaves "arol"; one step right and another Delete take
  // the r, giving "aol" with the caret at 1. In the accented row the caret goes from byte 5 to 3
  // to 2, and Backspace removes both bytes of the first letter.
  const Case cases[] = {
      {"Home then a letter", "ana", home + "H", "Hana", 1},
      {"End after Home", "ana", home + end + "s", "anas", 4},
      {"left twice, a letter between", "bob", left + left + "x", "bxob", 2},
      {"Backspace erases before the caret", "carol", left + left + "\b", "caol", 2},
      {"Delete erases after it", "carol", home + del + right + del, "aol", 1},
      {"Delete at the end does nothing", "dan", del, "dan", 3},
      {"a whole character at a time", "\xC3\xA9t\xC3\xA9", left + left + "\b", "t\xC3\xA9", 0},
      {"the limit holds at the caret", "abcde", home + "XYZ", "Xabcde", 1},
      {"Ctrl+A alone selects", "erin", all, "erin", 4, true},
      {"Ctrl+A then a letter replaces", "erin", all + "F", "F", 1},
      {"Ctrl+A then Backspace empties", "erin", all + "\b" + "G", "G", 1},
      {"Ctrl+A then an arrow keeps the text", "erin", all + left + "x", "xerin", 1},
      {"Ctrl+A on nothing selects nothing", "", all + "a", "a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows without Home rely on the caret starting at the end, wherever the row before left it.
    field.SetText(c.start);
    engine.ui().Tap({640, 360});
    engine.Step(0.016f);
    ASSERT_TRUE(field.focused());
    keys->Type(c.typed);
    engine.Step(0.016f);
    EXPECT_EQ(field.text, c.text);
    EXPECT_EQ(field.caret(), c.caret);
    EXPECT_EQ(field.allSelected(), c.selected);
  }
  // Text written from outside while the field is focused: the caret stands at its end.
  field.text = "zoe";
  // The last row left the caret at 1; kept there, it would give "zyoe".
  keys->Type("y");
  engine.Step(0.016f);
  EXPECT_EQ(field.text, "zoey");
  // A secret field's caret is counted in dots.
  field.secret = true;
  // The caret steps back from 4 to 3 in "zoey", so three dots stand before it, though each dot is
  // three bytes long.
  keys->Type(left);
  engine.Step(0.016f);
  EXPECT_EQ(field.shownBeforeCaret(), "\u2022\u2022\u2022");
}

TEST_F(UiTest, InputFieldTakesTextWithACaretFromAnElementStandingInForIt) {
  GameObject& o = engine.CreateObject("code");
  auto& field = o.AddComponent<InputField>();
  field.size = {300, 60};
  field.characterLimit = 5;
  // A change handler that rewrites the text, as the room code's capitals do.
  field.onValueChanged.Subscribe([&](const std::string& t) {
    // This calls SetText from inside the change event without a caret, and the caret of the outer
    // call must survive it. The comparison ends the recursion, as text already in capitals is not
    // written again.
    std::string upper = t;
    // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
    // The accented letters are expected to pass unchanged.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper != t) field.SetText(upper);
  });
  struct Case {
    const char* what;
    std::string value;
    size_t caretChars;
    std::string text;
    size_t caret;  // in bytes
  };
  // Excess is cut from just before the caret first, then from the end. "abXYZcd" is two over the
  // limit with the caret after Z, so YZ goes and the caret falls to 3. "abcdefg" with the caret at
  // 1 has only the a to give, so the g goes too.
  const Case cases[] = {
      {"caret in the middle", "abcd", 2, "ABCD", 2},
      {"caret at the start", "abcd", 0, "ABCD", 0},
      {"counted in characters, not bytes", "\xC3\xA9t\xC3\xA9", 1, "\xC3\xA9T\xC3\xA9", 2},
      {"past the limit at the end", "abcdefg", 7, "ABCDE", 5},
      {"past the limit in the middle: what came before the caret goes", "abXYZcd", 5, "ABXCD", 3},
      {"more past the limit than before the caret", "abcdefg", 1, "BCDEF", 0},
      {"past the end is the end", "ab", 9, "AB", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    field.SetText(c.value, c.caretChars);
    EXPECT_EQ(field.text, c.text);
    EXPECT_EQ(field.caret(), c.caret);
  }
  // Keys typed next edit at that caret.
  auto keys = std::make_shared<ScriptedInput>();
  engine.input().SetSource(keys);
  engine.ui().Tap({640, 360});
  engine.Step(0.016f);
  // Set after the tap, so that the caret under test is the one given here and not one left by
  // focusing. Z then lands between 7 and Q.
  field.SetText("k7q", 2);
  keys->Type("Z");
  engine.Step(0.016f);
  EXPECT_EQ(field.text, "K7ZQ");
  EXPECT_EQ(field.caret(), 3u);
}

}  // namespace
}  // namespace rumble

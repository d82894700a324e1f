// The four wizard looks and their animations. Frames face right (the renderer mirrors them) and
// keep to light, clear colours with white trim, so the blue stun tint and the red hit flash both
// read at a glance.

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "canvas.h"
#include "output.h"
#include "sheets.h"

namespace rumble::artgen {

namespace {

constexpr int kFrame = 48;
// A character is 1 x 1.25 units: the 48 px frame spans 1.25 units.
constexpr float kPixelsPerUnit = 38.4f;
const Rgba kInk = Hex(0x2a1f3d);
const Rgba kSkin = Hex(0xffd9b8);
const Rgba kBoot = Hex(0x6b4430);
const Rgba kWood = Hex(0x9a6438);

enum class HatStyle { Bent, Tall, Floppy, WideBrim };

struct Look {
  Rgba robe, trim, gem;
  HatStyle hat;
  bool beard;
};

// The position in this array becomes the number in the sprite and animation names, so reordering
// the entries reassigns the names.
const std::array<Look, 4> kLooks = {{
    {Hex(0xec5b52), Hex(0xffd45a), Hex(0xffa032), HatStyle::Bent, true},
    {Hex(0x4f93f2), Hex(0xeef4ff), Hex(0x6ff0ff), HatStyle::Tall, false},
    {Hex(0x52c45e), Hex(0xf5e6a6), Hex(0xc8ff5a), HatStyle::Floppy, false},
    {Hex(0xf7c440), Hex(0xa070e0), Hex(0xff6ad8), HatStyle::WideBrim, false},
}};

enum class Eyes { Open, Closed, Dizzy };

// The defaults are a neutral stance, and each animation frame sets only what differs. Coordinates
// are frame pixels, because the canvases here keep the default view.
struct Pose {
  float bob = 0;    // whole figure, pixels (negative is up)
  float lean = 0;   // radians, forward is positive
  // Feet are offsets from their resting places at (20, 44) and (28, 44), whereas hands are
  // positions in the frame before bob and lean.
  P backFoot{0, 0}, frontFoot{0, 0};
  P backHand{17, 34}, frontHand{32, 31};
  float staffTilt = 0;  // radians
  float flare = 0, sway = 0;  // robe hem
  float hatTilt = 0, hatSway = 0;
  Eyes eyes = Eyes::Open;
  float starPhase = -1;  // stunned stars when >= 0
  bool ghost = false;
  float ghostWave = 0;
};

// Bundles references for the drawing helpers, so it must not outlive the canvas, look and pose it
// was built from.
struct Figure {
  Canvas& c;
  const Look& look;
  const Pose& pose;
  // Body parts follow the bob and lean around the hips.
  Sdf Body(Sdf s) const { return Rotate(Move(std::move(s), 0, pose.bob), 24, 42 + pose.bob, pose.lean); }
  // Applies to a single point the same move and turn that Body applies to a shape; the two must
  // stay in step or details drift off the figure. With lean 0.13 and no bob, the head centre (25,
  // 17.5) goes to about (28.2, 17.8).
  P BodyPoint(P p) const {
    float x = p.x - 24, y = p.y + pose.bob - (42 + pose.bob);
    float cs = std::cos(pose.lean), sn = std::sin(pose.lean);
    return {24 + x * cs - y * sn, 42 + pose.bob + x * sn + y * cs};
  }
};

// The two points are in frame space and do not follow Body, so the light stays put while the
// figure leans.
Paint Shaded(Rgba base, P light, P dark) { return Linear(Scale(base, 1.12f), Scale(base, 0.78f), light, dark); }

// Paints from back to front: cone, band, emblem, then the brim, which hides the foot of the cone.
// The base is given in body coordinates, before bob and lean.
void DrawHat(const Figure& f, P base) {
  const Look& look = f.look;
  Rgba hat = Scale(look.robe, 0.92f);
  P control{}, tip{};
  float brimRx = 11.5f, coneW = 7.5f;
  switch (look.hat) {
    case HatStyle::Bent: control = {base.x - 1, base.y - 10}; tip = {base.x - 10, base.y - 9}; break;
    case HatStyle::Tall: control = {base.x - 2, base.y - 6}; tip = {base.x + 1, base.y - 11}; break;
    case HatStyle::Floppy: control = {base.x + 3, base.y - 11}; tip = {base.x + 11, base.y - 5}; break;
    case HatStyle::WideBrim: control = {base.x, base.y - 6}; tip = {base.x - 3, base.y - 10}; brimRx = 14; coneW = 6.5f; break;
  }
  // Only the tip shifts, so the hat bends while its base stays on the head.
  tip.x += f.pose.hatSway;
  float tilt = f.pose.hatTilt;
  // The tilt turns the hat about its own base first, then Body adds the bob and lean of the
  // figure.
  auto hatShape = [&](Sdf s) { return f.Body(Rotate(std::move(s), base.x, base.y, tilt)); };
  Sdf cone = hatShape(Tapered({base.x, base.y + 0.5f}, control, tip, coneW, 0.9f));
  f.c.FillOutlined(cone, Shaded(hat, {base.x - 6, base.y - 10}, {base.x + 6, base.y}), kInk, 1.1f);
  // Clipping a plain rectangle to the cone makes the band follow the cone's slanted sides.
  Sdf band = Intersect(cone, hatShape(RoundRect(base.x - 12, base.y - 2.6f, base.x + 12, base.y + 1, 0)));
  f.c.Fill(band, look.trim);
  // A little emblem on the cone tells the looks apart even in silhouette-sized play.
  P e = f.BodyPoint({base.x + (look.hat == HatStyle::Floppy ? 2.f : 0.f), base.y - 5.5f});
  if (look.hat == HatStyle::Tall) {
    f.c.Fill(Star(e.x, e.y, 2.6f, 1.1f, 5, tilt), look.trim);
  } else if (look.hat == HatStyle::Bent) {
    // Cutting a smaller circle, offset up and to the right, out of the first one leaves a
    // crescent.
    f.c.Fill(Subtract(Circle(e.x, e.y, 2.2f), Circle(e.x + 1.2f, e.y - 0.6f, 1.8f)), look.trim);
  } else if (look.hat == HatStyle::Floppy) {
    f.c.Fill(Rotate(Ellipse(e.x, e.y, 2.4f, 1.2f), e.x, e.y, -0.6f), Hex(0xa8f07a));
  } else {
    f.c.Fill(Rotate(Tapered({base.x + 5, base.y - 1}, {base.x + 9, base.y - 5}, {base.x + 8, base.y - 11}, 1.6f, 0.3f),
                    base.x, base.y, tilt), Hex(0xff8ad0));
  }
  Sdf brim = hatShape(Ellipse(base.x, base.y + 0.5f, brimRx, 2.7f));
  f.c.FillOutlined(brim, Shaded(hat, {base.x, base.y - 2}, {base.x, base.y + 3}), kInk, 1.1f);
}

void DrawFace(const Figure& f, P centre) {
  const Pose& pose = f.pose;
  Canvas& c = f.c;
  // Both eyes sit to the right of the face centre, which turns the face to the right. Their
  // centres follow the body, but the eye shapes themselves stay upright.
  P e1 = f.BodyPoint({centre.x + 2.5f, centre.y}), e2 = f.BodyPoint({centre.x + 6.0f, centre.y});
  for (P e : {e1, e2}) {
    switch (pose.eyes) {
      case Eyes::Open:
        c.Fill(Ellipse(e.x, e.y, 1.1f, 1.7f), kInk);
        c.Fill(Circle(e.x + 0.4f, e.y - 0.7f, 0.45f), Hex(0xffffff));
        break;
      case Eyes::Closed: c.Fill(Capsule(e.x - 1.1f, e.y + 0.3f, e.x + 1.1f, e.y + 0.3f, 0.45f), kInk); break;
      case Eyes::Dizzy:
        c.Fill(Capsule(e.x - 1.2f, e.y - 1.2f, e.x + 1.2f, e.y + 1.2f, 0.45f), kInk);
        c.Fill(Capsule(e.x - 1.2f, e.y + 1.2f, e.x + 1.2f, e.y - 1.2f, 0.45f), kInk);
        break;
    }
  }
  P cheek = f.BodyPoint({centre.x + 6.2f, centre.y + 3.0f});
  c.Fill(Circle(cheek.x, cheek.y, 1.4f), Hex(0xff8a8a, 0.55f));
}

void DrawStars(Canvas& c, P centre, float phase) {
  for (int i = 0; i < 3; ++i) {
    // Three stars a third of a turn apart; a phase of 1 is a full turn.
    float a = phase * 6.2831853f + static_cast<float>(i) * 2.0943951f;
    // The orbit is wide and flat, 9 by 2.5, so it reads as a ring around the head seen from the
    // side.
    float x = centre.x + std::cos(a) * 9.0f, y = centre.y + std::sin(a) * 2.5f;
    c.FillOutlined(Star(x, y, 2.6f, 1.1f, 5, a), Hex(0xfff27a), Scale(Hex(0xb07a00), 1.0f), 0.7f);
  }
}

// Everything is painted back to front, so the order of the blocks is the layering. Shapes passed
// through Body take raw pose coordinates, while shapes built from a BodyPoint result are already
// placed; doing both would apply bob and lean twice.
void DrawWizard(Canvas& c, const Look& look, const Pose& pose) {
  Figure f{c, look, pose};
  Rgba robe = look.robe;
  // Back arm, then feet, robe, head, hat and the front arm with its staff.
  P bh = f.BodyPoint(pose.backHand);
  Sdf backSleeve = f.Body(Capsule(21, 27, pose.backHand.x, pose.backHand.y, 2.3f));
  c.FillOutlined(backSleeve, Scale(robe, 0.7f), kInk, 1.0f);
  c.FillOutlined(Circle(bh.x, bh.y, 2.0f), Scale(kSkin, 0.9f), kInk, 1.0f);

  // Feet bypass Body, so they keep their place on the ground while the figure above them bobs and
  // leans.
  for (P foot : {P{20 + pose.backFoot.x, 44 + pose.backFoot.y}, P{28 + pose.frontFoot.x, 44 + pose.frontFoot.y}}) {
    c.FillOutlined(Ellipse(foot.x, foot.y, 3.6f, 2.2f), Linear(Scale(kBoot, 1.2f), kBoot, {0, foot.y - 2}, {0, foot.y + 2}),
                   kInk, 1.0f);
  }

  float sw = pose.sway, fl = pose.flare;
  // The shoulders are fixed and only the hem moves: flare pushes its outer corners apart and sway
  // shifts all of it. With flare 2.2 and no sway the hem runs from 12.3 to 35.7 instead of 14.5 to
  // 33.5, before the growth that rounds the corners.
  Sdf robeShape = f.Body(Grow(Polygon({{20.5f, 24}, {28.5f, 24}, {33.5f + fl + sw, 41}, {24 + sw, 42.5f},
                                       {14.5f - fl + sw, 41}}),
                              1.2f));
  c.FillOutlined(robeShape, Shaded(robe, {16, 26}, {32, 42}), kInk, 1.1f);
  // Hem trim and belt are wide strips clipped to the robe, so they keep fitting it when flare or
  // sway changes.
  c.Fill(Intersect(robeShape, f.Body(RoundRect(0, 39.3f, 48, 48, 0))), look.trim);
  c.Fill(Intersect(robeShape, f.Body(RoundRect(0, 31, 48, 33.2f, 0))), Scale(look.trim, 0.9f));
  P buckle = f.BodyPoint({26.5f, 32.1f});
  c.Fill(RoundRect(buckle.x - 1.3f, buckle.y - 1.3f, buckle.x + 1.3f, buckle.y + 1.3f, 0.4f), look.gem);
  P collar = f.BodyPoint({24.8f, 24.8f});
  c.FillOutlined(Ellipse(collar.x, collar.y, 5.2f, 1.8f), look.trim, kInk, 0.8f);

  P head = f.BodyPoint({25, 17.5f});
  c.FillOutlined(Circle(head.x, head.y, 8.0f), Radial(Scale(kSkin, 1.05f), Scale(kSkin, 0.86f), {head.x - 2, head.y - 2}, 9),
                 kInk, 1.1f);
  if (look.beard) {
    Sdf beard = f.Body(Grow(Polygon({{20, 22.2f}, {32, 22.2f}, {28, 30.5f}, {24, 28}}), 1.0f));
    c.FillOutlined(beard, Linear(Hex(0xffffff), Hex(0xd8dce8), {0, 20}, {0, 29}), kInk, 1.0f);
  }
  DrawFace(f, {25, 18.2f});
  DrawHat(f, {24.5f, 11});

  P fh = f.BodyPoint(pose.frontHand);
  // The staff is built in frame space from the placed hand, so the lean has to be added by hand.
  float st = pose.staffTilt + pose.lean;
  // At angle 0 the staff is upright, 14 pixels above the hand and 12 below; a positive angle moves
  // the top to the right.
  P top{fh.x + std::sin(st) * 14, fh.y - std::cos(st) * 14}, bottom{fh.x - std::sin(st) * 12, fh.y + std::cos(st) * 12};
  c.FillOutlined(Capsule(top.x, top.y, bottom.x, bottom.y, 1.2f), Scale(kWood, 1.0f), kInk, 1.0f);
  // The glow reaches alpha 0 exactly at the rim of its circle, so no edge shows.
  c.Fill(Circle(top.x, top.y - 1.5f, 5.5f), Radial(WithAlpha(look.gem, 0.55f), WithAlpha(look.gem, 0), {top.x, top.y - 1.5f}, 5.5f));
  c.FillOutlined(Circle(top.x, top.y - 1.5f, 2.6f), Radial(Hex(0xffffff), look.gem, {top.x - 0.8f, top.y - 2.3f}, 2.6f), kInk, 1.0f);
  // Sleeve and hand come after the staff so that the fist closes over it.
  Sdf frontSleeve = f.Body(Capsule(26.5f, 27, pose.frontHand.x - 1, pose.frontHand.y, 2.4f));
  c.FillOutlined(frontSleeve, Shaded(robe, {24, 26}, {32, 32}), kInk, 1.0f);
  c.FillOutlined(Circle(fh.x, fh.y, 2.1f), kSkin, kInk, 1.0f);

  // The default phase of -1 means no stars.
  if (pose.starPhase >= 0) DrawStars(c, f.BodyPoint({24, 6}), pose.starPhase);
}

// The dead look: a little ghost that still wears its hat.
void DrawGhost(Canvas& c, const Look& look, float wave, float bob) {
  Rgba pale = Mix(Hex(0xffffff), look.robe, 0.22f);
  Rgba edge = Scale(Mix(kInk, look.robe, 0.3f), 1.0f);
  // This pose serves DrawHat only; the ghost's own shapes add bob directly and have no lean.
  Pose pose;
  pose.bob = bob;
  pose.eyes = Eyes::Closed;
  pose.hatTilt = -0.35f;
  Figure f{c, look, pose};
  // Wave pushes the middle of the tail and its tip in opposite directions: 1.5 puts them at x 31.5
  // and 16.5, -1.5 at 28.5 and 19.5.
  Sdf tail = Move(Tapered({24, 22}, {30 + wave, 34}, {18 - wave, 44}, 8.5f, 1.2f), 0, bob);
  // Joining head and tail before filling gives one outline with no seam between them.
  Sdf body = Union(Circle(24, 18 + bob, 8.2f), tail);
  c.FillOutlined(body, Linear(pale, WithAlpha(pale, 0.5f), {0, 14 + bob}, {0, 44 + bob}), WithAlpha(edge, 0.8f), 1.0f);
  c.FillOutlined(Capsule(17, 26 + bob, 13 - wave * 0.5f, 23 + bob, 1.8f), pale, WithAlpha(edge, 0.8f), 0.9f);
  c.FillOutlined(Capsule(31, 26 + bob, 35 + wave * 0.5f, 23 + bob, 1.8f), pale, WithAlpha(edge, 0.8f), 0.9f);
  for (float ex : {25.5f, 30.0f}) c.Fill(Ellipse(ex, 18 + bob, 1.3f, 2.0f), Hex(0x3a3a66));
  c.Fill(Ellipse(27.8f, 22.5f + bob, 1.4f, 1.0f), Hex(0x3a3a66));
  DrawHat(f, {23.5f, 11});
  // Fading comes last so that it also covers the hat, and overlapping parts do not show through
  // each other more than they already did.
  c.FadeAlpha(0.88f);
}

// Save and SaveAnimation both build names here, so an animation refers to exactly the names its
// frames were saved under, such as char2_run_0.
std::string FrameName(int look, const std::string& anim, int i) {
  return "char" + std::to_string(look) + "_" + anim + "_" + std::to_string(i);
}

void Save(Output& out, const Canvas& c, int look, const std::string& anim, int i) {
  out.Sprite(FrameName(look, anim, i), "Characters", c, {0.5f, 0.5f}, kPixelsPerUnit);
}

// Lists frames 0 to frames - 1 without checking them, so the count must match the loop that saved
// them.
void SaveAnimation(Output& out, int look, const std::string& anim, int frames, float fps, bool loop) {
  std::vector<std::string> names;
  for (int i = 0; i < frames; ++i) names.push_back(FrameName(look, anim, i));
  out.Animation("char" + std::to_string(look) + "_" + anim, names, fps, loop);
}

}  // namespace

// Gives every look the same five animations. Each frame gets a new canvas, which starts
// transparent, and a new pose, so nothing carries over between frames. The frame count appears
// both in the loop and in the SaveAnimation call after it; change them together.
void MakeCharacters(Output& out) {
  for (int li = 0; li < static_cast<int>(kLooks.size()); ++li) {
    const Look& look = kLooks[li];

    // Positive bob is down, so the figure sinks and rises again; the last value leads back to the
    // first without a jump. The eyes close on the lowest frame.
    const float idleBob[4] = {0, 0.5f, 1, 0.5f};
    for (int i = 0; i < 4; ++i) {
      Canvas c(kFrame, kFrame);
      Pose p;
      p.bob = idleBob[i];
      p.backHand = {17, 34 + idleBob[i] * 0.3f};
      p.hatSway = idleBob[i] * 0.6f;
      p.eyes = i == 2 ? Eyes::Closed : Eyes::Open;
      DrawWizard(c, look, p);
      Save(out, c, li, "idle", i);
    }
    SaveAnimation(out, li, "idle", 4, 5, true);

    for (int i = 0; i < 6; ++i) {
      // Six frames of 60 degrees make one full stride, and the seventh would equal the first, so
      // the loop closes.
      float a = static_cast<float>(i) / 6.0f * 6.2831853f;
      Canvas c(kFrame, kFrame);
      Pose p;
      // The absolute value gives two rises per stride, one for each step.
      p.bob = -std::abs(std::sin(a)) * 1.6f;
      p.lean = 0.13f;
      // The feet are half a cycle apart, and each lifts only while it swings forward. In frame 1
      // the front foot is down at x offset 2.25 while the back foot is raised by about 2.4.
      p.frontFoot = {std::cos(a) * 4.5f, std::min(0.0f, std::sin(a)) * 2.8f};
      p.backFoot = {-std::cos(a) * 4.5f, std::min(0.0f, -std::sin(a)) * 2.8f};
      p.backHand = {17 + std::cos(a) * 2.5f, 33 - std::sin(a) * 1.0f};
      p.frontHand = {32 - std::cos(a) * 1.5f, 31};
      p.staffTilt = 0.35f;
      // Negative sway, here and on the hat, trails behind a figure running to the right.
      p.sway = -1.5f;
      p.flare = 0.8f + std::sin(a * 2) * 0.6f;
      p.hatSway = -1.5f;
      DrawWizard(c, look, p);
      Save(out, c, li, "run", i);
    }
    SaveAnimation(out, li, "run", 6, 12, true);

    for (int i = 0; i < 2; ++i) {
      Canvas c(kFrame, kFrame);
      Pose p;
      p.bob = -1.0f - static_cast<float>(i);
      // Negative y offsets tuck the feet up; the raised hands and wide hem add to the airborne
      // look.
      p.frontFoot = {1, -3};
      p.backFoot = {-1, -2};
      p.backHand = {14.5f, 26.5f};
      p.frontHand = {33, 26};
      p.staffTilt = 0.5f;
      p.flare = 2.2f + static_cast<float>(i) * 0.6f;
      p.hatSway = 1.5f;
      DrawWizard(c, look, p);
      Save(out, c, li, "air", i);
    }
    SaveAnimation(out, li, "air", 2, 8, true);

    for (int i = 0; i < 2; ++i) {
      Canvas c(kFrame, kFrame);
      Pose p;
      p.lean = i == 0 ? -0.07f : 0.07f;
      p.bob = 1;
      p.eyes = Eyes::Dizzy;
      p.hatTilt = i == 0 ? -0.22f : 0.18f;
      p.backHand = {18, 36};
      p.frontHand = {33, 35};
      p.staffTilt = 0.25f;
      // Gives 0 and then 1/6 of a turn, or 60 degrees. As the stars are 120 degrees apart, a
      // further step would reproduce frame 0, so two frames look like steady rotation.
      p.starPhase = static_cast<float>(i) * 0.5f / 3.0f;
      DrawWizard(c, look, p);
      Save(out, c, li, "stunned", i);
    }
    SaveAnimation(out, li, "stunned", 2, 6, true);

    for (int i = 0; i < 2; ++i) {
      Canvas c(kFrame, kFrame);
      DrawGhost(c, look, i == 0 ? -1.5f : 1.5f, i == 0 ? 0.0f : -1.0f);
      Save(out, c, li, "dead", i);
    }
    SaveAnimation(out, li, "dead", 2, 4, true);

    std::string prefix = "char" + std::to_string(li) + "_";
    // These names must match the ones SaveAnimation builds for the same look.
    out.Look("char" + std::to_string(li),
             {prefix + "idle", prefix + "run", prefix + "air", prefix + "stunned", prefix + "dead"});
  }
}

}  // namespace rumble::artgen

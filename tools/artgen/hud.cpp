// HUD and menu art: hearts, the panel behind each player's hearts and spell, the four round
// touch controls, the menu button, the cooldown overlay and the local player's marker.

#include <cmath>
#include <string>

#include "canvas.h"
#include "output.h"
#include "sheets.h"

namespace rumble::artgen {

namespace {

const Rgba kInk = Hex(0x2a1f3d);

Sdf Heart(float cx, float cy, float s) {
  Sdf lobes = Union(Circle(cx - s * 0.5f, cy - s * 0.25f, s * 0.55f), Circle(cx + s * 0.5f, cy - s * 0.25f, s * 0.55f));
  return Union(lobes, Polygon({{cx - s * 1.02f, cy - s * 0.05f}, {cx + s * 1.02f, cy - s * 0.05f}, {cx, cy + s * 1.05f}}));
}

Canvas HeartIcon(bool full) {
  Canvas c(32, 32);
  Sdf heart = Heart(16, 15, 11);
  if (full) {
    c.FillOutlined(heart, Linear(Hex(0xff7a8a), Hex(0xd01a3a), {10, 6}, {20, 27}), kInk, 1.8f);
    c.Fill(Ellipse(10.5f, 10, 3, 2), Hex(0xffffff, 0.85f));
    c.Fill(Circle(15, 9.5f, 1.1f), Hex(0xffffff, 0.7f));
  } else {
    c.FillOutlined(heart, Linear(Hex(0x6a6280), Hex(0x443c58), {10, 6}, {20, 27}), WithAlpha(kInk, 0.9f), 1.8f);
    c.Fill(Subtract(heart, Move(Grow(heart, -2), 0, 1)), Hex(0x000000, 0.25f));
  }
  return c;
}

// A nine-slice panel: the corners hold the rounding and the border, the middle stretches.
Canvas Panel() {
  Canvas c(96, 96);
  Sdf box = RoundRect(2, 2, 94, 94, 16);
  c.FillOutlined(box, Linear(Hex(0x3a3460, 0.88f), Hex(0x241f40, 0.88f), {0, 4}, {0, 92}), Hex(0x120e24, 0.95f), 2.0f);
  c.Fill(Subtract(Grow(box, -3), Grow(box, -5.5f)), Hex(0xb8a8ff, 0.55f));
  c.Fill(Subtract(Grow(box, -5.5f), Move(Grow(box, -5.5f), 0, 2)), Hex(0xffffff, 0.12f));
  return c;
}

Canvas RoundButton(const std::string& symbol) {
  Canvas c(128, 128);
  Sdf disc = Circle(64, 64, 58);
  c.Fill(Circle(64, 67, 59), Hex(0x000000, 0.22f));
  c.FillOutlined(disc, Radial(Hex(0xffffff, 0.42f), Hex(0xdce4ff, 0.26f), {52, 46}, 70), Hex(0xffffff, 0.7f), 3.5f);
  c.Fill(Ring(64, 64, 52, 2), Hex(0xffffff, 0.25f));
  Rgba mark = Hex(0xffffff, 0.92f);
  Rgba edge = Hex(0x2a1f3d, 0.55f);
  if (symbol == "left" || symbol == "right") {
    float s = symbol == "left" ? -1.0f : 1.0f;
    Sdf arrow = Grow(Polygon({{64 + s * 26, 64}, {64 - s * 8, 38}, {64 - s * 8, 52}, {64 - s * 24, 52},
                              {64 - s * 24, 76}, {64 - s * 8, 76}, {64 - s * 8, 90}}), 3);
    c.FillOutlined(arrow, mark, edge, 2.5f);
  } else if (symbol == "jump") {
    Sdf chevrons = Union(Capsule(40, 62, 64, 40, 7), Capsule(64, 40, 88, 62, 7));
    chevrons = Union(chevrons, Union(Capsule(44, 86, 64, 68, 6), Capsule(64, 68, 84, 86, 6)));
    c.FillOutlined(chevrons, mark, edge, 2.5f);
  } else {
    // Attack: a wand with a burst at its tip.
    c.FillOutlined(Capsule(36, 94, 70, 58, 6), mark, edge, 2.5f);
    c.FillOutlined(Star(78, 48, 24, 10, 5, 0.2f), mark, edge, 2.5f);
  }
  return c;
}

Canvas MenuButton(bool pressed) {
  Canvas c(320, 80);
  float drop = pressed ? 3 : 0;
  if (!pressed) c.Fill(RoundRect(4, 10, 316, 78, 20), Hex(0x9a4a10));
  Sdf face = RoundRect(4, 4 + drop, 316, 70 + drop, 20);
  Rgba top = pressed ? Hex(0xf0a030) : Hex(0xffc24a), bottom = pressed ? Hex(0xd8781a) : Hex(0xf08a1e);
  c.FillOutlined(face, Linear(top, bottom, {0, 4 + drop}, {0, 70 + drop}), kInk, 3);
  Sdf shine = Intersect(Grow(face, -5), RoundRect(0, 0, 320, 26 + drop, 0));
  c.Fill(shine, Hex(0xffffff, pressed ? 0.18f : 0.3f));
  if (pressed) c.Fill(Subtract(face, Move(face, 0, 3)), Hex(0x000000, 0.18f));
  return c;
}

// The marker over the local player's character: a white arrow pointing down, tinted with the
// player's colour in the game, with a dark rim that keeps it clear on sky and on stone.
Canvas Marker() {
  Canvas c(40, 32);
  Sdf arrow = Grow(Polygon({{8, 7}, {32, 7}, {20, 25}}), 2.5f);
  c.FillOutlined(arrow, Linear(Hex(0xffffff), Hex(0xdcdcdc), {0, 5}, {0, 27}), kInk, 2.2f);
  c.Fill(Capsule(14, 10, 22, 10, 1.4f), Hex(0xffffff, 0.8f));
  return c;
}

// White on dark: the renderer fills it radially or from the top as the cooldown runs.
Canvas Cooldown() {
  Canvas c(64, 64);
  c.Fill(RoundRect(3, 3, 61, 61, 11), Hex(0x0a0614, 0.62f));
  return c;
}

}  // namespace

void MakeHud(Output& out) {
  out.Sprite("heart_full", "HUD", HeartIcon(true), {0.5f, 0.5f}, 32);
  out.Sprite("heart_empty", "HUD", HeartIcon(false), {0.5f, 0.5f}, 32);
  out.Sprite("panel", "HUD", Panel(), {0.5f, 0.5f}, 32);
  out.SetSlice("panel", 24);
  for (const char* name : {"left", "right", "jump", "attack"}) {
    out.Sprite(std::string("btn_") + name, "HUD", RoundButton(name), {0.5f, 0.5f}, 64);
  }
  out.Sprite("button", "HUD", MenuButton(false), {0.5f, 0.5f}, 64);
  out.SetSlice("button", 24);
  out.Sprite("button_pressed", "HUD", MenuButton(true), {0.5f, 0.5f}, 64);
  out.SetSlice("button_pressed", 24);
  out.SetPressed("button", "button_pressed");
  out.Sprite("cooldown", "HUD", Cooldown(), {0.5f, 0.5f}, 64);
  out.Sprite("marker", "HUD", Marker(), {0.5f, 0.5f}, 64);
  // The HUD is drawn at many sizes; smooth scaling keeps its curves round.
  for (const char* name : {"heart_full", "heart_empty", "panel", "btn_left", "btn_right", "btn_jump", "btn_attack",
                           "button", "button_pressed", "cooldown", "marker"})
    out.SetSmooth(name);
}

}  // namespace rumble::artgen

// rumble-artgen: draws every sprite and synthesises every sound of the game into an assets folder.
// The output is deterministic, so regenerating gives byte-identical files.

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "output.h"
#include "sheets.h"

int main(int argc, char** argv) {
  CLI::App app{"Draws the game's sprites and synthesises its sounds"};
  std::string outDir = "assets";
  app.add_option("--out", outDir, "assets folder to write Sprites/ and Sounds/ into");
  CLI11_PARSE(app, argc, argv);

  rumble::artgen::Output out(outDir);
  rumble::artgen::MakeCharacters(out);
  rumble::artgen::MakeTiles(out);
  rumble::artgen::MakeSpells(out);
  rumble::artgen::MakePickups(out);
  rumble::artgen::MakeHud(out);
  rumble::artgen::MakeParticles(out);
  rumble::artgen::MakeBackground(out);
  rumble::artgen::MakeSounds(out);
  rumble::artgen::MakeAds(out);
  out.WriteCatalogue();

  if (!out.Ok()) {
    std::fprintf(stderr, "artgen: some assets could not be written\n");
    return 1;
  }
  std::printf("artgen: wrote %d sprites and %d sounds to %s\n", out.SpriteCount(), out.SoundCount(),
              outDir.c_str());
  return 0;
}

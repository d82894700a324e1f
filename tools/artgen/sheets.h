#pragma once
// The generator's sheets: each draws one family of assets into the output.

namespace rumble::artgen {

class Output;

void MakeCharacters(Output& out);
void MakeTiles(Output& out);
void MakeSpells(Output& out);
void MakePickups(Output& out);
void MakeHud(Output& out);
void MakeParticles(Output& out);
void MakeBackground(Output& out);
void MakeSounds(Output& out);
void MakeAds(Output& out);

}  // namespace rumble::artgen

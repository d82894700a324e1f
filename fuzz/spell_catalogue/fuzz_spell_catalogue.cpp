// The spell catalogue is a data file every client loads: the parser refuses what breaks its
// rules, and must never crash or accept a list that breaks them.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "spells/spell_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto result = rumble::ParseSpellList({reinterpret_cast<const char*>(data), size});
  if (result.spells) {
    if (result.spells->empty()) std::abort();
    std::set<std::string> names;
    for (const auto& spell : *result.spells)
      if (spell.spellName.empty() || !names.insert(spell.spellName).second || !(spell.cooldown > 0)) std::abort();
  } else if (result.error.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}

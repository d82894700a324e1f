// What to pick up on the way: health when hurt, a spell when it is near, farther for the
// bot whose held spell hurts nobody (a heal, a plain teleport), which is worth trading in.
// A pickup on a surface its navigation plan cannot reach is left alone; one the bot has not
// reached in a while all the same is given up, and every one given up stays so.
#include "bots/bot.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "player/player.h"
#include "spells/pickup.h"
#include "spells/spell_data.h"

namespace rumble {
namespace {

constexpr size_t kDroppedKept = 16;

}  // namespace

Bot::PickupChoice Bot::ChoosePickup(const Frame& f, const SpellData* held) {
  const bool harmless = held && held->castType == SpellCastType::Self && !held->onSelfCast.doDamageNearby &&
                        !held->onSelfCast.doStunNearby;
  PickupChoice choice;
  uint64_t pickupId = 0;
  for (GameObject* obj : f.engine.FindAllWithTag("Pickup")) {
    const Pickup* pickup = obj->GetComponent<Pickup>();
    if (!pickup) continue;
    const float d = (obj->position() - f.pos).Length();
    bool wanted;
    if (pickup->type == PickupType::Health) {
      wanted = f.me.curHp < f.me.maxHp && d < tune_.healthPickupReach;
    } else {
      wanted = d < (harmless ? tune_.spellPickupReachHarmless : tune_.spellPickupReach);
    }
    if (wanted && std::find(pickup_.dropped.begin(), pickup_.dropped.end(), obj->id()) != pickup_.dropped.end()) wanted = false;
    if (wanted && !CanReach(f, pickup->originPos)) wanted = false;
    if (wanted && (!choice.wanted || d < choice.distance)) {
      choice = {true, pickup->originPos, d};
      pickupId = obj->id();
    }
  }
  if (pickupId != pickup_.chased) {
    pickup_.chased = pickupId;
    pickup_.chaseSince = f.now;
  } else if (pickupId != 0 && f.now - pickup_.chaseSince > tune_.pickupGiveUpAfter) {
    // Pickups are few and short-lived: the oldest memories go first.
    if (pickup_.dropped.size() >= kDroppedKept) pickup_.dropped.erase(pickup_.dropped.begin());
    pickup_.dropped.push_back(pickupId);
    choice.wanted = false;
  }
  return choice;
}

}  // namespace rumble

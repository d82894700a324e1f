#include "spells/pickup.h"

#include "fx/particle_manager.h"
#include "net/remote_calls.h"
#include "platform/core/engine.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/physics/physics.h"
#include "spells/pickup_manager.h"
#include "spells/spell_manager.h"
#include "spells/spell_targets.h"

namespace rumble {

void Pickup::Awake() {
  if (!netView) netView = GetComponent<NetView>();
  if (!spawner || !targets || !catalogue || !particles || !netView) {
    // Made by someone's call where no match runs: nothing here could hand it out.
    engine().log().Error("Removed the pickup '{}' made outside a match", gameObject().name());
    SetEnabled(false);
    engine().Destroy(&gameObject());
    return;
  }
  calls::ActivatedByPlayer.Receive(*netView, this, &Pickup::ActivatedByPlayer);
}

void Pickup::Start() {
  originPos = targetPos = gameObject().position();
  appearedAt_ = engine().Now();
  particles->Create(particles->pickupSpawn, originPos);
}

void Pickup::Update() {
  // One nobody takes goes after a while, so pickups out of everyone's way do not
  // fill the spawner's places for the rest of the match. The host decides.
  if (lifetime > 0 && !claimed_ && engine().Now() - appearedAt_ >= lifetime) {
    Network* net = Network::Of(engine());
    if (net && net->IsMasterClient()) {
      claimed_ = true;
      spawner->Forget(&gameObject());
      net->Destroy(netView);
      return;
    }
  }
  const Vec3 now = MoveTowards(gameObject().position(), targetPos, bobSpeed * engine().DeltaTime());
  gameObject().SetPosition(now);
  if (SamePosition(now, targetPos)) {
    const float h = now.y > originPos.y ? -bobHeight / 2 : bobHeight / 2;
    targetPos = originPos + Vec3{0, h, 0};
  }
}

void Pickup::OnTriggerEnter(BoxCollider& other) {
  GameObject& touched = other.gameObject();
  if (!touched.CompareTag("Player")) return;
  const int taker = targets->IdOf(&touched);
  Network* net = Network::Of(engine());
  if (taker < 0 || !net || !net->IsMasterClient()) return;
  // Two characters can touch it in one step; it goes to the first.
  if (claimed_) return;
  claimed_ = true;
  const int spellIndex = catalogue->GetRandomSpellIndex(targets->HeldSpell(taker));
  calls::ActivatedByPlayer.Send(*netView, CallTarget::All, taker, spellIndex);
}

void Pickup::ActivatedByPlayer(int playerID, int randomSpellIndex) {
  // (The host alone hands pickups out: nobody else's call is taken.)
  Network* net = Network::Of(engine());
  if (targets->CharacterOf(playerID)) {
    if (type == PickupType::Spell) {
      const int index = randomSpell ? randomSpellIndex : spellToGive;
      const bool given = index >= 0 && static_cast<size_t>(index) < catalogue->spells.size() &&
                         targets->GiveSpell(playerID, catalogue->spells[static_cast<size_t>(index)]);
      if (!given) engine().log().Error("A spell pickup named the catalogue entry {}, which does not exist", index);
    } else {
      targets->Heal(playerID, healthToGive);
    }
  }
  spawner->Forget(&gameObject());
  // The host also takes it off the room, so nothing of it is left for later.
  if (net && net->IsMasterClient()) net->Destroy(netView);
  else engine().Destroy(&gameObject());
}

}  // namespace rumble

/*
 * Judges whether a received call may run, by comparing its sender's actor number with the room's
 * master, the view's owner or the member the call names, and lists the declared calls as table
 * rows.
 */
#include "net/remote_calls.h"

#include "platform/core/engine.h"

namespace rumble {

namespace calls_detail {

// The master is read afresh on each call, so the rules follow a change of host at once.
const char* Refusal(const NetView& view, CallSender rule, int32_t sender, int32_t named) {
  Network* net = Network::Of(view.engine());
  // Outside a room every call is this client's own.
  if (!net || !net->InRoom()) return nullptr;
  const int32_t master = net->Room().masterActor;
  // A scene view belongs to whoever is the master now.
  const int32_t owner = view.ownerActor() != 0 ? view.ownerActor() : master;
  switch (rule) {
    case CallSender::Master: return sender == master ? nullptr : "who is not the host";
    case CallSender::ViewOwner: return sender == owner ? nullptr : "who does not own the view it came through";
    case CallSender::MasterOrViewOwner:
      return sender == master || sender == owner ? nullptr : "who is neither the host nor the view's owner";
    // With `named` 3, sender 3 passes and sender 2 is refused; 0 names nobody, so it matches no
    // sender.
    case CallSender::NamedOwner:
      return named != 0 && sender == named ? nullptr : "who does not control the character the call names";
    case CallSender::Anyone: return nullptr;
  }
  // Reached only by a value outside the enum, which is refused.
  return "who may not send it";
}

}  // namespace calls_detail

namespace calls {

// Kept by hand: a newly declared call needs its row here too.
std::vector<CallEntry> All() {
  return {EntryOf(HostStartGame), EntryOf(ImInGame),   EntryOf(UpdateUI),   EntryOf(InitiatePlayers),
          EntryOf(SetPlayerObjectData), EntryOf(AllPlayersSpawned), EntryOf(StartGame), EntryOf(WinGame),
          EntryOf(Spawn),      EntryOf(GiveSpell), EntryOf(CastSpell), EntryOf(Hit),
          EntryOf(Stun),       EntryOf(RemoveStun), EntryOf(Teleport), EntryOf(Die),
          EntryOf(KillPlayer), EntryOf(CatchUp),   EntryOf(ActivatedByPlayer)};
}

}  // namespace calls

}  // namespace rumble

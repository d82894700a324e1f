/*
 * Decides who owns a scene object on this client and runs named remote calls on it. A call enters
 * through Send, which passes it to Network when in a room and to Dispatch when it must also run
 * here; arriving calls go straight to Dispatch. Dispatch tries the registered handlers and reports
 * a call none of them ran. Awake needs viewId set beforehand, or the view stays unknown to
 * Network.
 */
#include "platform/net/net_view.h"

#include "platform/core/engine.h"
#include "platform/net/network.h"

namespace rumble {

namespace {
thread_local int32_t tCurrentSender = 0;
}

int32_t NetView::CurrentSender() { return tCurrentSender; }

bool NetView::isMine() const {
  Network* net = Network::Of(engine());
  if (!net) return true;  // offline: everything is ours
  // Outside a room, a view with id 1500 and owner 2 is not ours, while one with id 12 is.
  if (!net->InRoom()) return owner_ == 0 || isSceneView();
  if (owner_ == 0) return net->IsMasterClient();  // scene views belong to the master
  return owner_ == net->LocalActor();
}

void NetView::Awake() {
  if (Network* net = Network::Of(engine()); net && viewId != 0) {
    net->RegisterView(this);
    registered_ = true;
  }
}

void NetView::OnDestroy() {
  if (!registered_) return;
  if (Network* net = Network::Of(engine())) net->UnregisterView(this);
  registered_ = false;
}

void NetView::Send(const std::string& method, RpcTarget target, const std::vector<RpcArg>& args) {
  Network* net = Network::Of(engine());
  const int32_t self = net ? net->LocalActor() : 0;
  const bool runHere = target.kind == protocol::TargetKind::All || target.kind == protocol::TargetKind::AllBuffered ||
                       (target.kind == protocol::TargetKind::Actor && (target.actor == self || !net || !net->InRoom()));
  // Sent before running here, so calls the local handler makes in turn go out after this one.
  if (net && net->InRoom()) net->SendRpc(*this, method, target, args);
  if (runHere) Dispatch(method, args, self);
}

CallOutcome NetView::Dispatch(const std::string& method, const std::vector<RpcArg>& args, int32_t senderActor) {
  // Saved and restored because a handler may send a call that runs here at once, nesting Dispatch.
  const int32_t previous = tCurrentSender;
  tCurrentSender = senderActor;
  CallOutcome outcome = CallOutcome::NoMatch;
  const char* refusal = nullptr;
  // By index, over the handlers there were when the call began: a handler may
  // register more. The one being run is copied, as registering may move the list.
  const size_t count = handlers_.size();
  for (size_t i = 0; i < count; ++i) {
    // The handler holds a bare component pointer, so one whose owner is gone must be skipped.
    if (handlers_[i].first != method || !handlers_[i].second.owner) continue;
    auto invoke = handlers_[i].second.invoke;
    const CallOutcome one = invoke(args, senderActor, refusal);
    // Ran outranks Refused, which outranks NoMatch: one refusal followed by one run gives Ran, and
    // nothing is reported.
    if (one == CallOutcome::Ran || (one == CallOutcome::Refused && outcome == CallOutcome::NoMatch)) outcome = one;
  }
  tCurrentSender = previous;
  if (outcome != CallOutcome::Ran) {
    if (Network* net = Network::Of(engine())) net->NoteDropped(viewId, method, args, senderActor, outcome, refusal);
  }
  return outcome;
}

}  // namespace rumble

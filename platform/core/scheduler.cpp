/*
 * Runs delayed callbacks and coroutines against the clock and frame number that the caller passes
 * in. After, Every and Start add entries, while Cancel, CancelAll and StopRoutines only mark them.
 * Run calls what is due and erases finished entries after each loop, so indices stay valid while
 * callbacks and routines change the lists.
 */
#include "platform/core/scheduler.h"

#include <algorithm>

#include "platform/core/object.h"

namespace rumble {

Scheduler::~Scheduler() {
  for (auto& r : routines_) if (r.handle) r.handle.destroy();
}

TimerId Scheduler::After(Component* owner, float now, float delay, std::function<void()> fn) {
  timers_.push_back({++lastId_, Ref<Component>(owner), owner, now + delay, 0, false, std::move(fn)});
  return lastId_;
}

TimerId Scheduler::Every(Component* owner, float now, float delay, float interval, std::function<void()> fn) {
  timers_.push_back({++lastId_, Ref<Component>(owner), owner, now + delay, interval, true, std::move(fn)});
  return lastId_;
}

void Scheduler::Cancel(TimerId id) {
  for (auto& t : timers_) if (t.id == id) t.cancelled = true;
}

void Scheduler::CancelAll(const Component* owner) {
  // Compares the stored address, which still works when the Ref already reads as empty.
  for (auto& t : timers_) if (t.ownerKey == owner) t.cancelled = true;
}

bool Scheduler::HasTimers(const Component* owner) const {
  return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.ownerKey == owner && !t.cancelled; });
}

void Scheduler::Start(Component* owner, Routine routine, float now, uint64_t frame) {
  // Release hands the coroutine frame to this entry, so the scheduler must destroy it from here
  // on.
  Active a{Ref<Component>(owner), owner, routine.Release()};
  if (!a.handle) return;
  a.handle.resume();
  // A routine that ends without waiting is never put in the list.
  if (a.handle.done()) { a.handle.destroy(); return; }
  Park(a, now, frame);
  routines_.push_back(a);
}

void Scheduler::StopRoutines(const Component* owner) {
  // Only marked here: the routine asking may be the one running right now.
  for (auto& r : routines_) if (r.ownerKey == owner) r.stop = true;
}

void Scheduler::Park(Active& a, float now, uint64_t frame) {
  auto& p = a.handle.promise();
  // Run skips a routine until its frame number is above this one, so even Wait(0) resumes in a
  // later frame.
  a.resumeFrame = frame;
  a.resumeAt = p.kind == Routine::promise_type::WaitKind::Seconds ? now + p.seconds : now;
}

void Scheduler::Run(float now, uint64_t frame) {
  // Timers: a snapshot by index, so timers added by a callback wait for the next frame.
  const size_t timerCount = timers_.size();
  for (size_t i = 0; i < timerCount; ++i) {
    if (timers_[i].cancelled || timers_[i].due > now) continue;
    if (!timers_[i].owner) { timers_[i].cancelled = true; continue; }
    auto fn = timers_[i].fn;  // the callback may add timers and move the vector
    // Steps from the due time and not from now, so lateness does not add up: due 1.0 with interval
    // 0.5, run at 1.2, is next due at 1.5. A one-shot timer is marked before its call, so
    // HasTimers no longer counts it inside the callback.
    if (timers_[i].repeating) timers_[i].due += std::max(timers_[i].interval, 1e-6f);
    else timers_[i].cancelled = true;
    fn();
  }
  std::erase_if(timers_, [](const Timer& t) { return t.cancelled; });

  const size_t routineCount = routines_.size();
  for (size_t i = 0; i < routineCount; ++i) {
    if (!routines_[i].handle) continue;
    // Destroys the routine at the wait where it is suspended; its remaining code does not run.
    if (routines_[i].stop || !routines_[i].owner) { routines_[i].handle.destroy(); routines_[i].handle = {}; continue; }
    if (routines_[i].resumeFrame >= frame || routines_[i].resumeAt > now) continue;
    auto handle = routines_[i].handle;
    handle.resume();
    // The vector may have grown while the routine ran; index again.
    if (routines_[i].stop || handle.done()) { handle.destroy(); routines_[i].handle = {}; continue; }
    Park(routines_[i], now, frame);
  }
  std::erase_if(routines_, [](const Active& a) { return !a.handle; });
}

}  // namespace rumble

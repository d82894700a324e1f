#pragma once
// Timers and routines of one engine, each owned by a component: both stop when
// the component's object is destroyed.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/ref.h"
#include "platform/core/routine.h"

namespace rumble {

class Component;

using TimerId = uint64_t;

class Scheduler {
 public:
  ~Scheduler();

  // Calls `fn` once, `delay` seconds from `now` (in the first timers phase at or after it).
  TimerId After(Component* owner, float now, float delay, std::function<void()> fn);
  // Calls `fn` first after `delay`, then every `interval` seconds.
  TimerId Every(Component* owner, float now, float delay, float interval, std::function<void()> fn);
  void Cancel(TimerId id);
  void CancelAll(const Component* owner);
  bool HasTimers(const Component* owner) const;

  // Starts the routine and runs it up to its first wait.
  void Start(Component* owner, Routine routine, float now, uint64_t frame);
  // Stops every routine of `owner` (also done automatically when its object goes).
  void StopRoutines(const Component* owner);
  size_t RoutineCount() const { return routines_.size(); }

  // The timers and routines phase of a frame.
  void Run(float now, uint64_t frame);

 private:
  struct Timer {
    TimerId id;
    Ref<Component> owner;
    const Component* ownerKey;
    float due;
    float interval;  // 0 for one-shot timers
    bool repeating;
    std::function<void()> fn;
    bool cancelled = false;
  };
  struct Active {
    Ref<Component> owner;
    const Component* ownerKey;
    Routine::Handle handle;
    float resumeAt = 0;
    uint64_t resumeFrame = 0;  // resume only in a frame after this one
    bool stop = false;         // a running routine may ask to stop itself
  };
  void Park(Active& a, float now, uint64_t frame);
  std::vector<Timer> timers_;
  std::vector<Active> routines_;
  TimerId lastId_ = 0;
};

}  // namespace rumble

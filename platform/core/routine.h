#pragma once
// Resumable routines as C++20 coroutines, driven by the engine's frame loop:
//
//   Routine Countdown() { for (int n = 3; n > 0; --n) { Show(n); co_await Wait(1.0f); } }
//   engine().StartRoutine(this, Countdown());
//
// A routine runs at once up to its first co_await inside StartRoutine, then
// resumes in the routines phase of later frames. It stops when its owner's
// object is destroyed.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>  // the browser's libc++ 13 has the coroutine types only here
#endif
#include <exception>
#include <utility>

namespace rumble {

#if __has_include(<coroutine>)
namespace coro = std;
#else
namespace coro = std::experimental;
#endif

class Routine {
 public:
  struct promise_type {
    // What the routine waits for; written by the awaitables below.
    enum class WaitKind { None, Seconds, Frame } kind = WaitKind::None;
    float seconds = 0;
    Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) { Reset(); handle_ = std::exchange(o.handle_, {}); }
    return *this;
  }
  Routine(const Routine&) = delete;
  ~Routine() { Reset(); }

  Handle Release() { return std::exchange(handle_, {}); }

 private:
  void Reset() { if (handle_) handle_.destroy(); handle_ = {}; }
  Handle handle_;
};

// co_await Wait(s): resume in the first frame whose clock is at least s seconds later.
struct Wait {
  float seconds;
  explicit Wait(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept {
    h.promise().kind = Routine::promise_type::WaitKind::Seconds;
    h.promise().seconds = seconds;
  }
  void await_resume() const noexcept {}
};

// co_await NextFrame(): resume in the next frame's routines phase.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept { h.promise().kind = Routine::promise_type::WaitKind::Frame; }
  void await_resume() const noexcept {}
};

}  // namespace rumble

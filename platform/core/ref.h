#pragma once
// Handles to scene objects and components that read as empty once the object
// has been destroyed, so a stale reference can never reach freed memory.
#include <cstddef>
#include <memory>

namespace rumble {

class GameObject;

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Accepts a GameObject* or a pointer to a component (anything with gameObject()).
  Ref(T* p);  // defined in object.h, where GameObject is complete

  T* get() const { return (ptr_ && !owner_.expired()) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void reset() { owner_.reset(); ptr_ = nullptr; }

 private:
  std::weak_ptr<GameObject> owner_;
  T* ptr_ = nullptr;
};

}  // namespace rumble

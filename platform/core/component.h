#pragma once
// Base of every behaviour attached to a GameObject. The engine calls the hooks
// in this order: Awake (once, when created active), OnEnable, Start (once,
// before the first Update), then per frame FixedUpdate (per physics step),
// Update, LateUpdate; OnDisable when switched off; OnDestroy when the object goes.
#include <string>

#include "platform/core/vec.h"

namespace rumble {

class Engine;
class GameObject;
class BoxCollider;
struct Collision;
struct PointerEvent;

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  GameObject& gameObject() const { return *object_; }
  Engine& engine() const;
  template <class T> T* GetComponent() const;

  bool enabled() const { return enabled_; }
  // Switching a component off calls OnDisable and stops its per-frame hooks.
  void SetEnabled(bool on);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Physics contacts, delivered after the physics step in a stable order.
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}
  virtual void OnTriggerEnter(BoxCollider& /*other*/) {}
  virtual void OnTriggerExit(BoxCollider& /*other*/) {}

  // Pointer events routed by the UI canvas to the topmost shown widget's object.
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerUp(const PointerEvent&) {}
  virtual void OnPointerEnter(const PointerEvent&) {}
  virtual void OnPointerExit(const PointerEvent&) {}
  virtual void OnPointerClick(const PointerEvent&) {}
  // The pointer moved while it holds a press that began on this object (a drag).
  virtual void OnPointerDrag(const PointerEvent&) {}

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableDelivered_ = false;  // OnEnable called without a matching OnDisable
};

}  // namespace rumble

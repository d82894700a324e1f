#pragma once
// A scene object: name, tag, active flag, a 2D transform (position, rotation
// about z in degrees, scale, parent and children) and its components.
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/vec.h"

namespace rumble {

class Engine;

class GameObject : public std::enable_shared_from_this<GameObject> {
 public:
  GameObject(Engine& engine, uint64_t id, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  // --- components --------------------------------------------------------
  // Adds a component; Awake and OnEnable run at once when the object is active
  // (or when the template or scene being built is complete).
  template <class T, class... A>
  T& AddComponent(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  template <class T> T* GetComponent() const {
    for (auto& c : components_) if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T> std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_) if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // This object first, then its descendants depth-first.
  template <class T> T* GetComponentInChildren() const {
    if (auto* t = GetComponent<T>()) return t;
    for (auto* child : children_) if (auto* t = child->GetComponentInChildren<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // --- identity and state ------------------------------------------------
  Engine& engine() const { return *engine_; }
  uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(const std::string& tag) const { return tag_ == tag; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Deactivating calls OnDisable on this object's and its children's components.
  void SetActive(bool active);
  // True once Destroy was asked for; the object leaves at the end of the frame.
  bool destroyRequested() const { return destroyRequested_; }
  Ref<GameObject> ref() { return Ref<GameObject>(this); }

  // --- transform ---------------------------------------------------------
  Vec3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p) { localPosition_ = p; }
  Vec3 position() const;                // world position
  void SetPosition(Vec3 world);
  float localRotation() const { return localRotation_; }  // degrees about z
  void SetLocalRotation(float degrees) { localRotation_ = degrees; }
  float rotation() const;               // world rotation, degrees
  void SetRotation(float degrees);
  Vec3 localScale() const { return localScale_; }
  void SetLocalScale(Vec3 s) { localScale_ = s; }
  Vec3 lossyScale() const;              // product of the scales up the parent chain
  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;

  GameObject* parent() const { return parent_; }
  // Re-parents; keeps the world position unless keepWorld is false.
  void SetParent(GameObject* parent, bool keepWorld = true);
  const std::vector<GameObject*>& children() const { return children_; }
  GameObject* root();

 private:
  friend class Engine;
  friend class Component;
  void Attach(std::unique_ptr<Component> c);
  void RefreshActiveInHierarchy();

  Engine* engine_;
  uint64_t id_;
  std::string name_;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyRequested_ = false;
  bool keepAcrossLoads_ = false;
  Vec3 localPosition_{};
  float localRotation_ = 0;
  Vec3 localScale_{1, 1, 1};
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
Ref<T>::Ref(T* p) : ptr_(p) {
  if (!p) return;
  if constexpr (std::is_same_v<T, GameObject>) owner_ = p->weak_from_this();
  else owner_ = p->gameObject().weak_from_this();
}

template <class T> T* Component::GetComponent() const { return object_->GetComponent<T>(); }

}  // namespace rumble

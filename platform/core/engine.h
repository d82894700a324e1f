#pragma once
// One application run: scenes of objects, the clock, timers and routines,
// physics, input, the UI canvas, audio, resources, settings and the log.
// Several engines may live in one process (one per client in tests); each is
// stepped in turn and Engine::Current() is the one being stepped.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/random.h"
#include "platform/core/routine.h"
#include "platform/core/scheduler.h"
#include "platform/core/service.h"

namespace rumble {

class PhysicsWorld;
class Input;
class Canvas;
class AudioService;
class Resources;
class Settings;
class Profile;

struct EngineConfig {
  std::string name = "engine";     // prefixes log lines
  uint32_t seed = 1;               // the random source's seed
  std::string assetsDir;           // root of text resources; empty: the built-in assets folder
  std::string profileDir;          // settings and data; empty: the XDG homes
  bool logToConsole = true;
  float fixedStep = 0.02f;
};

using SceneBuilder = std::function<void(Engine&)>;
using TemplateBuilder = std::function<void(GameObject&)>;

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  // --- the engine being stepped -------------------------------------------
  static Engine& Current();
  static Engine* CurrentOrNull();
  // Makes an engine current for a block (tests driving one engine by hand).
  class Scope {
   public:
    explicit Scope(Engine& e);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
   private:
    Engine* previous_;
  };

  // --- running ----------------------------------------------------------
  // One frame of `dt` seconds: scene load, input, fixed steps (physics, fixed
  // update, contacts), network dispatch, update, timers and routines, late
  // update, render, end-of-frame removals, input clears.
  void Step(float dt);
  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  // --- scenes -------------------------------------------------------------
  void RegisterScene(const std::string& name, SceneBuilder builder);
  // Takes effect at the start of the next frame; until then, and while the
  // scene is built, network delivery is held.
  void LoadScene(const std::string& name);
  const std::string& sceneName() const { return sceneName_; }
  bool sceneLoadPending() const { return pendingScene_.has_value(); }
  bool deliveryHeld() const { return pendingScene_.has_value() || building_ > 0; }
  // The object (a root) survives scene loads.
  void KeepAcrossLoads(GameObject& obj);

  // --- objects ------------------------------------------------------------
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // Removal at the end of this frame, or `delay` seconds from now.
  void Destroy(GameObject* obj, float delay = 0);
  // The first active object with that name, in creation order.
  GameObject* Find(const std::string& name) const;
  std::vector<GameObject*> FindAllWithTag(const std::string& tag) const;
  size_t objectCount() const { return objects_.size(); }
  const std::vector<std::shared_ptr<GameObject>>& objects() const { return objects_; }

  // --- templates ------------------------------------------------------------
  void RegisterTemplate(const std::string& path, TemplateBuilder builder);
  bool HasTemplate(const std::string& path) const { return templates_.count(path) > 0; }
  // A copy of the template at a world position; `configure` runs after the
  // template is built and before its components awake. Null when unknown.
  GameObject* Instantiate(const std::string& path, Vec3 position, float rotation = 0, GameObject* parent = nullptr,
                          const std::function<void(GameObject&)>& configure = {});
  // Groups object creation so Awake runs only when everything built together exists.
  void BeginConstruction() { ++building_; }
  void EndConstruction();

  // --- time, timers, routines ---------------------------------------------
  const Clock& clock() const { return clock_; }
  float Now() const { return clock_.now; }
  float DeltaTime() const { return clock_.delta; }
  float FixedDeltaTime() const { return clock_.fixedDelta; }
  uint64_t FrameCount() const { return clock_.frame; }
  TimerId Invoke(Component* owner, float delay, std::function<void()> fn);
  TimerId InvokeRepeating(Component* owner, float delay, float interval, std::function<void()> fn);
  void CancelInvokes(const Component* owner) { scheduler_.CancelAll(owner); }
  void CancelTimer(TimerId id) { scheduler_.Cancel(id); }
  void StartRoutine(Component* owner, Routine routine);
  void StopRoutines(const Component* owner) { scheduler_.StopRoutines(owner); }
  Scheduler& scheduler() { return scheduler_; }

  // --- per-engine single instances and class-wide values ------------------
  // The registered instance of T; empty once its object is destroyed.
  template <class T> T* Instance() const {
    auto it = slots_.find(typeid(T));
    return it == slots_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T> void SetInstance(T* c) { slots_[typeid(T)] = Ref<Component>(c); }
  // The instance of T kept in `slot`, looked up only while the slot is empty (not found yet,
  // or its object destroyed): a component that uses a manager again and again finds it once.
  template <class T> T* Kept(Ref<T>& slot) const {
    if (!slot) slot = Ref<T>(Instance<T>());
    return slot.get();
  }
  // Registers `c` as the instance of T unless another live one holds the slot;
  // false then, and the caller gives way (usually by destroying its object).
  template <class T> bool ClaimInstance(T* c) {
    T* live = Instance<T>();
    if (live && live != c) return false;
    SetInstance(c);
    return true;
  }
  // A value per engine, created on first use (flags a class keeps for the whole run).
  template <class T> T& Globals() {
    auto& slot = globals_[typeid(T)];
    if (!slot.has_value()) slot = std::make_shared<T>();
    return *std::any_cast<std::shared_ptr<T>&>(slot);
  }

  // --- subsystems -----------------------------------------------------------
  Log& log() { return *log_; }
  Random& random() { return random_; }
  PhysicsWorld& physics() { return *physics_; }
  Input& input() { return *input_; }
  Canvas& ui() { return *canvas_; }
  AudioService& audio() { return *audio_; }
  void SetAudio(std::unique_ptr<AudioService> audio);
  Resources& resources() { return *resources_; }
  Settings& settings() { return *settings_; }
  Profile& profile() { return *profile_; }
  const EngineConfig& config() const { return config_; }

  // Services of the layers above; the engine owns them and calls their hooks.
  template <class T> T* AddService(std::unique_ptr<T> s) {
    T* raw = s.get();
    services_.push_back(std::move(s));
    serviceIndex_[typeid(T)] = raw;
    return raw;
  }
  template <class T> T* service() const {
    auto it = serviceIndex_.find(typeid(T));
    return it == serviceIndex_.end() ? nullptr : static_cast<T*>(it->second);
  }

 private:
  friend class GameObject;
  friend class Component;
  void AttachComponent(GameObject& obj, Component& c);
  void Awaken(Component& c);
  void Enable(Component& c);
  void Disable(Component& c);
  void ObjectActivated(GameObject& obj);
  void ObjectDeactivated(GameObject& obj);
  void RunPendingStarts();
  void RunHook(void (Component::*hook)(), size_t count);
  void FixedStep();
  void RemoveDestroyed();
  void MarkForRemoval(GameObject& obj);
  void RemoveNow(GameObject& obj);
  void ApplySceneLoad();

  EngineConfig config_;
  Clock clock_;
  float fixedAccumulator_ = 0;
  bool quitRequested_ = false;
  std::unique_ptr<Log> log_;
  Random random_;
  Scheduler scheduler_;

  std::vector<std::shared_ptr<GameObject>> objects_;
  uint64_t nextObjectId_ = 1;
  std::vector<Ref<Component>> pendingStart_;
  std::vector<Component*> deferred_;  // built but not yet awake
  int building_ = 0;
  bool removalsPending_ = false;
  struct DelayedDestroy { Ref<GameObject> obj; float at; };
  std::vector<DelayedDestroy> delayed_;

  std::map<std::string, SceneBuilder> scenes_;
  std::string sceneName_;
  std::optional<std::string> pendingScene_;
  std::unordered_map<std::string, TemplateBuilder> templates_;
  std::unordered_map<std::type_index, Ref<Component>> slots_;
  std::unordered_map<std::type_index, std::any> globals_;

  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<Input> input_;
  std::unique_ptr<Canvas> canvas_;
  std::unique_ptr<AudioService> audio_;
  std::unique_ptr<Resources> resources_;
  std::unique_ptr<Profile> profile_;
  std::unique_ptr<Settings> settings_;
  std::vector<std::unique_ptr<EngineService>> services_;
  std::unordered_map<std::type_index, EngineService*> serviceIndex_;
};

}  // namespace rumble

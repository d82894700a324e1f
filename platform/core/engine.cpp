/*
 * Runs the frame loop and carries objects and components from creation to removal. objects_ owns
 * the objects; flags on the components record which hooks have run, so Awake, OnEnable, Start and
 * their counterparts stay paired and in order. While building_ is above zero, new components wait
 * in deferred_ and are woken together by EndConstruction. Destroying an object first marks it and
 * its children, and the memory goes later, in RemoveDestroyed at the end of Step or during a scene
 * load. Entry points that run hooks open a Scope so that Current() finds this engine.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <cassert>

#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/resources/resources.h"
#include "platform/storage/profile.h"
#include "platform/storage/settings.h"
#include "platform/ui/canvas.h"

namespace rumble {

namespace {
// One pointer per thread, so engines stepped on different threads do not see each other's current
// engine.
thread_local Engine* tCurrent = nullptr;
}

Engine& Engine::Current() {
  assert(tCurrent && "no engine is being stepped");
  return *tCurrent;
}
Engine* Engine::CurrentOrNull() { return tCurrent; }
// Keeping the previous engine lets scopes nest: when an inner one ends, the outer engine is
// current again.
Engine::Scope::Scope(Engine& e) : previous_(tCurrent) { tCurrent = &e; }
Engine::Scope::~Scope() { tCurrent = previous_; }

Engine::Engine(EngineConfig config) : config_(std::move(config)), random_(config_.seed) {
  Scope scope(*this);
  clock_.fixedDelta = config_.fixedStep;
  // Order matters from here: the profile takes the log, and the settings take the profile's path
  // and the log.
  log_ = std::make_unique<Log>(config_.name, config_.logToConsole);
  physics_ = std::make_unique<PhysicsWorld>(*this);
  input_ = std::make_unique<Input>();
  canvas_ = std::make_unique<Canvas>(*this);
  audio_ = std::make_unique<SilentAudio>();
  resources_ = std::make_unique<Resources>(config_.assetsDir.empty() ? DefaultAssetsDir() : config_.assetsDir);
  profile_ = std::make_unique<Profile>(config_.profileDir.empty() ? Profile::DefaultDir() : config_.profileDir, *log_);
  settings_ = std::make_unique<Settings>(profile_->SettingsPath(), *log_);
}

Engine::~Engine() {
  Scope scope(*this);
  // Components go before the subsystems they may still talk to in OnDestroy.
  for (auto& obj : objects_) obj->destroyRequested_ = true;
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    for (auto& c : (*it)->components_) {
      if (c->enableDelivered_) { c->enableDelivered_ = false; c->OnDisable(); }
    }
  }
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    for (auto& c : (*it)->components_) if (c->awoken_) c->OnDestroy();
  }
  objects_.clear();
  services_.clear();
}

void Engine::SetAudio(std::unique_ptr<AudioService> audio) { audio_ = std::move(audio); }

// --- lifecycle -----------------------------------------------------------

void Engine::AttachComponent(GameObject& obj, Component& c) {
  // Outside a construction, an active object's component gets Awake and OnEnable before this call
  // returns. During one, it waits for EndConstruction.
  if (building_ > 0) { deferred_.push_back(&c); return; }
  if (!obj.activeInHierarchy()) return;  // awakes when first activated
  Scope scope(*this);
  Awaken(c);
  Enable(c);
}

void Engine::Awaken(Component& c) {
  if (c.awoken_) return;
  // The flag is set before the hook so that re-entry cannot run Awake twice. Queuing before the
  // hook also puts this component's Start ahead of those of components its Awake adds.
  c.awoken_ = true;
  pendingStart_.push_back(Ref<Component>(&c));
  c.Awake();
}

void Engine::Enable(Component& c) {
  // A component that is switched off still awakes, but OnEnable waits until it is enabled on an
  // active object.
  if (c.enableDelivered_ || !c.enabled_ || !c.object_->activeInHierarchy() || c.object_->destroyRequested_) return;
  c.enableDelivered_ = true;
  c.OnEnable();
}

void Engine::Disable(Component& c) {
  if (!c.enableDelivered_) return;
  c.enableDelivered_ = false;
  c.OnDisable();
}

void Engine::ObjectActivated(GameObject& obj) {
  if (!obj.activeInHierarchy()) return;
  // Index loops: a hook may add components or children.
  for (size_t i = 0; i < obj.components_.size(); ++i) {
    Component& c = *obj.components_[i];
    if (building_ > 0 && !c.awoken_) continue;  // awakes with its construction
    Awaken(c);
    Enable(c);
  }
  for (size_t i = 0; i < obj.children_.size(); ++i) {
    // A child that is itself switched off is skipped with its whole branch; it awakes when it is
    // activated in its own right.
    if (obj.children_[i]->activeSelf()) ObjectActivated(*obj.children_[i]);
  }
}

void Engine::ObjectDeactivated(GameObject& obj) {
  for (size_t i = 0; i < obj.components_.size(); ++i) Disable(*obj.components_[i]);
  for (size_t i = 0; i < obj.children_.size(); ++i) ObjectDeactivated(*obj.children_[i]);
}

void Engine::EndConstruction() {
  assert(building_ > 0);
  // Constructions nest, and the outermost end does the work. Two passes follow, so every Awake in
  // the batch runs before the batch's first OnEnable.
  if (--building_ > 0) return;
  Scope scope(*this);
  // Everything built together exists before the first Awake runs.
  std::vector<Component*> batch;
  // The swap leaves deferred_ empty, so a template instantiated inside an Awake gets a batch of
  // its own and does not disturb this loop.
  batch.swap(deferred_);
  for (Component* c : batch) {
    if (c->object_->activeInHierarchy() && !c->object_->destroyRequested_) Awaken(*c);
  }
  for (Component* c : batch) {
    if (c->awoken_) Enable(*c);
  }
}

void Engine::RunPendingStarts() {
  if (pendingStart_.empty()) return;
  std::vector<Ref<Component>> pending;
  // Starts may queue more components, so the loop walks a private list. If A is still disabled and
  // B's Start adds C, the queue ends as A, C, and C starts at a later call.
  pending.swap(pendingStart_);
  std::vector<Ref<Component>> later;
  for (auto& ref : pending) {
    Component* c = ref.get();
    if (!c || c->started_ || c->object_->destroyRequested_) continue;
    if (!c->enableDelivered_) { later.push_back(ref); continue; }  // starts when first enabled
    c->started_ = true;
    c->Start();
  }
  // Components awoken by those Starts are in pendingStart_ again; keep both.
  pendingStart_.insert(pendingStart_.begin(), later.begin(), later.end());
}

// --- the frame --------------------------------------------------------------

void Engine::Step(float dt) {
  Scope scope(*this);
  if (pendingScene_) ApplySceneLoad();

  clock_.frame++;
  clock_.now += dt;
  clock_.delta = clock_.frameDelta = dt;

  for (auto& s : services_) s->BeginFrame(*this);
  input_->BeginFrame();
  canvas_->ProcessPointerEvents();

  fixedAccumulator_ += dt;
  // A tiny tolerance keeps 0.02 s frames from drifting into skipped steps.
  while (fixedAccumulator_ >= clock_.fixedDelta - 1e-6f) {
    fixedAccumulator_ -= clock_.fixedDelta;
    FixedStep();
  }
  // FixedStep leaves delta at the physics step's length, so the frame's own length is put back
  // before dispatch and Update read it.
  clock_.delta = dt;

  for (auto& s : services_) s->Dispatch(*this);

  RunPendingStarts();
  // Update and LateUpdate share this count, so an object created during Update or by a timer gets
  // no LateUpdate in the same frame.
  const size_t count = objects_.size();
  RunHook(&Component::Update, count);

  scheduler_.Run(clock_.now, clock_.frame);

  RunHook(&Component::LateUpdate, count);

  for (auto& s : services_) s->Render(*this);

  // Removal follows Render, so objects destroyed during this frame are still in memory while the
  // services draw.
  RemoveDestroyed();
  input_->EndFrame();
}

void Engine::RunHook(void (Component::*hook)(), size_t count) {
  // Only the objects that existed when the phase began: what a hook creates
  // starts in a later frame. Indexes, because hooks may add objects.
  for (size_t i = 0; i < count && i < objects_.size(); ++i) {
    GameObject& obj = *objects_[i];
    if (!obj.activeInHierarchy_ || obj.destroyRequested_) continue;
    for (size_t j = 0; j < obj.components_.size(); ++j) {
      Component& c = *obj.components_[j];
      // The started_ test keeps Update from running before Start. The check after it stops at once
      // when a hook deactivates or destroys its own object.
      if (c.started_ && c.enableDelivered_) (c.*hook)();
      if (!obj.activeInHierarchy_ || obj.destroyRequested_) break;
    }
  }
}

void Engine::FixedStep() {
  clock_.inFixedStep = true;
  clock_.delta = clock_.fixedDelta;
  // Called for each physics step, so a component created in one step can be started before the
  // next step's FixedUpdate.
  RunPendingStarts();
  physics_->Step(clock_.fixedDelta);
  RunHook(&Component::FixedUpdate, objects_.size());
  physics_->DeliverContacts();
  clock_.inFixedStep = false;
}

// --- objects ----------------------------------------------------------------

GameObject& Engine::CreateObject(std::string name, GameObject* parent) {
  auto obj = std::make_shared<GameObject>(*this, nextObjectId_++, std::move(name));
  GameObject& ref = *obj;
  // The object lives on the heap, so `ref` stays valid when the vector grows.
  objects_.push_back(std::move(obj));
  if (parent) ref.SetParent(parent, false);
  return ref;
}

void Engine::Destroy(GameObject* obj, float delay) {
  if (!obj || obj->destroyRequested_) return;
  // Until the delay is over the object stays fully live. With the clock at 10 and a delay of 2, it
  // goes at the end of the first frame whose clock has reached 12. The Ref covers an object that
  // is removed sooner.
  if (delay > 0) { delayed_.push_back({Ref<GameObject>(obj), clock_.now + delay}); return; }
  MarkForRemoval(*obj);
}

void Engine::MarkForRemoval(GameObject& obj) {
  // From here on hooks and lookups pass the object by, though its memory remains until
  // RemoveDestroyed.
  obj.destroyRequested_ = true;
  removalsPending_ = true;
  for (auto* child : obj.children_) MarkForRemoval(*child);
}

void Engine::RemoveNow(GameObject& obj) {
  // Children first, so a parent's OnDestroy still sees a consistent tree above it.
  for (auto* child : std::vector<GameObject*>(obj.children_)) RemoveNow(*child);
  for (size_t i = 0; i < obj.components_.size(); ++i) Disable(*obj.components_[i]);
  for (size_t i = 0; i < obj.components_.size(); ++i) {
    Component& c = *obj.components_[i];
    // Timers and routines are dropped before OnDestroy. A component that never awoke gets no
    // OnDestroy.
    scheduler_.CancelAll(&c);
    scheduler_.StopRoutines(&c);
    if (c.awoken_) c.OnDestroy();
  }
  // Clearing parent_ is also what lets RemoveDestroyed erase the object, since it keeps marked
  // objects that still have a parent.
  if (obj.parent_) { std::erase(obj.parent_->children_, &obj); obj.parent_ = nullptr; }
}

void Engine::RemoveDestroyed() {
  if (!delayed_.empty()) {
    for (auto& d : delayed_) {
      if (d.obj && d.at <= clock_.now) MarkForRemoval(*d.obj);
    }
    std::erase_if(delayed_, [&](const DelayedDestroy& d) { return !d.obj || d.obj->destroyRequested_; });
  }
  if (!removalsPending_) return;
  removalsPending_ = false;
  // OnDestroy may destroy more objects; loop until nothing is left to remove.
  for (int guard = 0; guard < 8; ++guard) {
    std::vector<GameObject*> doomed;
    // Picks the topmost marked objects; RemoveNow reaches their children itself, and listing those
    // too would run their OnDestroy twice.
    for (auto& o : objects_) if (o->destroyRequested_ && (!o->parent_ || !o->parent_->destroyRequested_)) doomed.push_back(o.get());
    if (doomed.empty()) break;
    for (auto* o : doomed) RemoveNow(*o);
    std::erase_if(objects_, [](const std::shared_ptr<GameObject>& o) { return o->destroyRequested_ && !o->parent_; });
    // Orphans of removed parents are detached above; anything marked and parented elsewhere waits.
    if (!removalsPending_) break;
    removalsPending_ = false;
  }
}

GameObject* Engine::Find(const std::string& name) const {
  for (auto& o : objects_) {
    if (o->activeInHierarchy_ && !o->destroyRequested_ && o->name_ == name) return o.get();
  }
  return nullptr;
}

std::vector<GameObject*> Engine::FindAllWithTag(const std::string& tag) const {
  std::vector<GameObject*> out;
  for (auto& o : objects_) if (o->activeInHierarchy_ && !o->destroyRequested_ && o->tag_ == tag) out.push_back(o.get());
  return out;
}

// --- templates ----------------------------------------------------------------

void Engine::RegisterTemplate(const std::string& path, TemplateBuilder builder) { templates_[path] = std::move(builder); }

GameObject* Engine::Instantiate(const std::string& path, Vec3 position, float rotation, GameObject* parent,
                                const std::function<void(GameObject&)>& configure) {
  auto it = templates_.find(path);
  if (it == templates_.end()) {
    log_->Error("No object template at '{}'", path);
    return nullptr;
  }
  Scope scope(*this);
  BeginConstruction();
  // The object is named after the last part of the path: "ui/panel" gives "panel". Without a
  // slash, npos + 1 wraps to 0 and the whole path is used.
  GameObject& obj = CreateObject(path.substr(path.find_last_of('/') + 1), parent);
  auto builder = it->second;  // a builder may register templates itself
  builder(obj);
  // Placement precedes `configure`, which may therefore override it, and both precede Awake.
  // Inside a scene builder Awake waits longer still, until the whole scene is built.
  obj.SetPosition(position);
  obj.SetRotation(rotation);
  if (configure) configure(obj);
  EndConstruction();
  return &obj;
}

TimerId Engine::Invoke(Component* owner, float delay, std::function<void()> fn) {
  return scheduler_.After(owner, clock_.now, delay, std::move(fn));
}

TimerId Engine::InvokeRepeating(Component* owner, float delay, float interval, std::function<void()> fn) {
  return scheduler_.Every(owner, clock_.now, delay, interval, std::move(fn));
}

void Engine::StartRoutine(Component* owner, Routine routine) {
  Scope scope(*this);
  scheduler_.Start(owner, std::move(routine), clock_.now, clock_.frame);
}

// --- scenes -------------------------------------------------------------------

void Engine::RegisterScene(const std::string& name, SceneBuilder builder) { scenes_[name] = std::move(builder); }

void Engine::LoadScene(const std::string& name) {
  // Checking here guarantees that ApplySceneLoad finds a builder. An unknown name leaves an
  // earlier request standing, while a second valid one replaces it.
  if (!scenes_.count(name)) {
    log_->Error("No scene named '{}'", name);
    return;
  }
  pendingScene_ = name;
}

// The flag goes on the root because a scene load tests roots, so passing a child keeps its whole
// tree.
void Engine::KeepAcrossLoads(GameObject& obj) { obj.root()->keepAcrossLoads_ = true; }

void Engine::ApplySceneLoad() {
  const std::string name = *pendingScene_;
  // Raised before pendingScene_ is cleared, so deliveryHeld() stays true throughout the load.
  ++building_;  // holds delivery and defers Awake until the whole scene exists
  for (auto& o : objects_) {
    if (!o->parent_ && !o->keepAcrossLoads_) MarkForRemoval(*o);
  }
  for (auto& d : delayed_) if (d.obj && !d.obj->root()->keepAcrossLoads_) MarkForRemoval(*d.obj);
  RemoveDestroyed();
  // Cleared before the builder runs, so a LoadScene call made by the builder survives and takes
  // effect next frame.
  pendingScene_.reset();
  sceneName_ = name;
  log_->Info("Loading scene '{}'", name);
  scenes_[name](*this);
  // Awake and OnEnable for the new scene run here, before the services hear that it has loaded.
  EndConstruction();
  for (auto& s : services_) s->SceneLoaded(*this);
}

}  // namespace rumble

#pragma once
// Hooks through which the layers above the core (room-service client, renderer,
// window input) take part in an engine's frame without the core knowing them.
namespace rumble {

class Engine;

class EngineService {
 public:
  virtual ~EngineService() = default;
  // Start of the frame, before the input is read (window events, for example).
  virtual void BeginFrame(Engine&) {}
  // After the physics steps: deliver what arrived from the network.
  virtual void Dispatch(Engine&) {}
  // After the late updates: draw the frame.
  virtual void Render(Engine&) {}
  // Right after a scene has been built.
  virtual void SceneLoaded(Engine&) {}
};

}  // namespace rumble

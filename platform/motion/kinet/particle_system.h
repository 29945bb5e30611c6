#pragma once
// A particle system: it runs its play time and its particles on the host clock, so that
// effects end and report it on time, and the renderer draws the particles as camera-facing
// quads. A playing system emits for `duration` seconds (without end when looping); its last
// particles live `startLifetime` seconds more, and then it has stopped. The same seed gives
// the same particles.
#include <cstdint>
#include <glm/vec3.hpp>
#include <vector>

#include "kinet/color.h"
#include "kinet/event.h"
#include "kinet/material.h"
#include "kinet/objects.h"

namespace Kinet {

enum class ParticleSystemStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };
// What happens once the system has stopped: nothing, deactivate its object,
// destroy its object, or raise `stopped`.
enum class ParticleSystemStopAction { None = 0, Disable = 1, Destroy = 2, Callback = 3 };
// Local: particles move with the system's object; World: they stay where they were emitted.
enum class ParticleSystemSimulationSpace { Local = 0, World = 1 };
enum class ParticleSystemShapeType { Sphere = 0, Cone = 1 };

struct Particle {
    glm::vec3 position{0.0f};  // in the simulation space
    glm::vec3 velocity{0.0f};
    float age = 0.0f;
    float lifetime = 1.0f;
    float size = 1.0f;
    Color color = Color::white();  // the start colour, before alpha over lifetime
    // Recent world positions, newest first, for the trail.
    std::vector<glm::vec3> trail;
};

class ParticleSystem final : public Component {
public:
    struct MainModule {
        float duration = 5.0f;
        bool loop = true;
        float startLifetime = 5.0f;
        Color startColor = Color::white();
        bool playOnAwake = true;  // play whenever the object becomes active
        bool useUnscaledTime = false;
        ParticleSystemStopAction stopAction = ParticleSystemStopAction::None;
        float startSpeed = 5.0f;
        float startSize = 1.0f;
        float gravityModifier = 0.0f;  // times 9.81 downwards along world -y
        ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
        int maxParticles = 1000;
    };
    struct Burst {
        float time = 0.0f;
        int count = 1;
    };
    struct EmissionModule {
        bool enabled = true;
        float rateOverTime = 10.0f;  // particles per second
        std::vector<Burst> bursts;
    };
    struct ShapeModule {
        bool enabled = true;
        ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
        float radius = 1.0f;
        float angle = 25.0f;  // cone: degrees away from local +z
    };
    // The particle's alpha goes from `startAlpha` to `endAlpha` times its start colour's.
    struct ColorOverLifetimeModule {
        bool enabled = false;
        float startAlpha = 1.0f;
        float endAlpha = 0.0f;
    };
    struct TrailModule {
        bool enabled = false;
        Color colorOverLifetime = Color::white();
        float lifetime = 0.2f;  // seconds of history the ribbon spans
        float widthMultiplier = 0.5f;  // of the particle's size
    };
    // What draws the particles: the material ("Particle" shader; float "_Additive" 1 blends
    // additively), none: soft round spots.
    struct RendererModule {
        MaterialPtr material;
        MaterialPtr trailMaterial;
    };

    MainModule& main() { return main_; }
    const MainModule& main() const { return main_; }
    TrailModule& trails() { return trails_; }
    const TrailModule& trails() const { return trails_; }
    EmissionModule& emission() { return emission_; }
    const EmissionModule& emission() const { return emission_; }
    ShapeModule& shape() { return shape_; }
    const ShapeModule& shape() const { return shape_; }
    ColorOverLifetimeModule& colorOverLifetime() { return colorOverLifetime_; }
    const ColorOverLifetimeModule& colorOverLifetime() const { return colorOverLifetime_; }
    RendererModule& renderer() { return renderer_; }
    const RendererModule& renderer() const { return renderer_; }
    std::uint32_t randomSeed() const { return seed_; }
    void SetRandomSeed(std::uint32_t seed) { seed_ = seed; }

    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& Particles() const { return particles_; }
    // A particle's world position and its colour now (alpha over lifetime applied).
    glm::vec3 WorldPosition(const Particle& p) const;
    Color CurrentColor(const Particle& p) const;

    // Starts from the beginning unless already playing (a paused system resumes).
    // withChildren: also the particle systems below this object.
    void Play(bool withChildren = true);
    void Pause(bool withChildren = true);
    void Stop(bool withChildren = true,
              ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
    void Clear(bool withChildren = true);

    bool IsPlaying() const { return state_ == State::Playing; }
    bool IsPaused() const { return state_ == State::Paused; }
    bool IsStopped() const { return state_ == State::Stopped; }
    bool IsEmitting() const;
    // Seconds into the current playback.
    float Time() const { return static_cast<float>(time_); }

    // Raised when the system stops while its stop action is Callback.
    Event<> stopped;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    enum class State { Stopped, Playing, Paused };
    void PlaySelf();
    void StopSelf(ParticleSystemStopBehavior behavior);
    void Finish();
    void Simulate(double from, double to, float dt);
    void Emit(int count);
    float NextRandom();
    template <typename F>
    void ForEach(bool withChildren, F&& f);

    MainModule main_;
    TrailModule trails_;
    EmissionModule emission_;
    ShapeModule shape_;
    ColorOverLifetimeModule colorOverLifetime_;
    RendererModule renderer_;
    std::uint32_t seed_ = 0;
    std::uint64_t rng_ = 0;
    double emitCarry_ = 0.0;  // fraction of a particle owed to the rate
    std::vector<Particle> particles_;
    State state_ = State::Stopped;
    // Seconds, in double so that frame steps add up without drifting.
    double time_ = 0.0;
    // Play time at which emission ends and at which the last particle dies.
    double emitEnd_ = 0.0;
    double end_ = 0.0;
};

}  // namespace Kinet

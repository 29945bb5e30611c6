/*
 * Runs a particle system on its own clock, time_, against two deadlines: emitEnd_, when emission
 * ends, and end_, when the system is done. Playing from a stop sets both, and stopping or clearing
 * may pull them in. Update advances the clock, has Simulate move the old particles and emit new
 * ones, and calls Finish once end_ is reached. Play, Pause, Stop and Clear go through ForEach, so
 * they can act on child systems too.
 */
#include "kinet/particle_system.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <limits>

#include "kinet/time.h"

namespace Kinet {
namespace {

// Stands for a deadline or cycle that never comes, so looping systems pass through the same
// comparisons as the others.
constexpr double kForever = std::numeric_limits<double>::infinity();
// Rounding left over after many frame steps.
constexpr double kSlack = 1e-6;

}  // namespace

template <typename F>
void ParticleSystem::ForEach(bool withChildren, F&& f) {
    if (!withChildren || gameObject() == nullptr) {
        f(*this);
        return;
    }
    for (ParticleSystem* system : gameObject()->GetComponentsInChildren<ParticleSystem>(true)) {
        f(*system);
    }
}

void ParticleSystem::Play(bool withChildren) {
    ForEach(withChildren, [](ParticleSystem& s) { s.PlaySelf(); });
}

void ParticleSystem::Pause(bool withChildren) {
    ForEach(withChildren, [](ParticleSystem& s) {
        if (s.state_ == State::Playing) s.state_ = State::Paused;
    });
}

void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
    ForEach(withChildren, [behavior](ParticleSystem& s) { s.StopSelf(behavior); });
}

void ParticleSystem::Clear(bool withChildren) {
    ForEach(withChildren, [](ParticleSystem& s) {
        // Without living particles a system that no longer emits is done.
        s.particles_.clear();
        // Finish is left to a later Update, so the stop action does not run inside Clear.
        if (s.state_ != State::Stopped && !s.IsEmitting()) s.end_ = s.time_;
    });
}

bool ParticleSystem::IsEmitting() const {
    return state_ == State::Playing && time_ < emitEnd_ - kSlack;
}

// A playing system is left alone and a paused one resumes where it was; only a stopped one starts
// afresh.
void ParticleSystem::PlaySelf() {
    if (state_ == State::Playing) return;
    if (state_ == State::Paused) {
        state_ = State::Playing;
        return;
    }
    state_ = State::Playing;
    time_ = 0.0;
    particles_.clear();
    emitCarry_ = 0.0;
    // Restarting the generator from seed_ makes each fresh start with the same seed draw the same
    // numbers.
    rng_ = 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(seed_) * 0xBF58476D1CE4E5B9ull + 1);
    emitEnd_ = main_.loop ? kForever : static_cast<double>(main_.duration);
    // The last particle may be born just before emission ends and must live out its time: duration
    // 5 and lifetime 2 give an end at 7.
    end_ = main_.loop
               ? kForever
               : static_cast<double>(main_.duration) + static_cast<double>(main_.startLifetime);
}

void ParticleSystem::StopSelf(ParticleSystemStopBehavior behavior) {
    if (state_ == State::Stopped) return;
    if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) {
        Finish();
        return;
    }
    // Only the first stop moves the deadlines. With lifetime 2, a stop at 3 sets end_ to 5, and
    // another stop at 4 must not push it to 6.
    if (time_ < emitEnd_) {
        emitEnd_ = time_;
        end_ = time_ + static_cast<double>(main_.startLifetime);
    }
}

// The state is reset before the stop action runs, so a handler of stopped can call Play and get a
// fresh start.
void ParticleSystem::Finish() {
    state_ = State::Stopped;
    time_ = 0.0;
    particles_.clear();
    switch (main_.stopAction) {
        case ParticleSystemStopAction::None:
            break;
        case ParticleSystemStopAction::Disable:
            if (gameObject()) gameObject()->SetActive(false);
            break;
        case ParticleSystemStopAction::Destroy:
            Object::Destroy(gameObject());
            break;
        case ParticleSystemStopAction::Callback:
            stopped.Raise();
            break;
    }
}

void ParticleSystem::OnEnable() {
    if (main_.playOnAwake) {
        // PlaySelf would return early or merely resume from another state; this forces a restart.
        state_ = State::Stopped;
        PlaySelf();
    }
}

void ParticleSystem::OnDisable() {
    // A deactivated system loses its particles without reporting a stop.
    state_ = State::Stopped;
    time_ = 0.0;
    particles_.clear();
}

void ParticleSystem::Update() {
    if (state_ != State::Playing) return;
    const float dt = main_.useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
    const double from = time_;
    time_ += dt;
    Simulate(from, time_, dt);
    if (time_ >= end_ - kSlack) Finish();
}

float ParticleSystem::NextRandom() {
    // splitmix64: small, fast and the same on every platform.
    std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits fit a float exactly, so the result lies in [0, 1) and never rounds up to 1.
    return static_cast<float>(z >> 40) / static_cast<float>(1u << 24);
}

glm::vec3 ParticleSystem::WorldPosition(const Particle& p) const {
    if (main_.simulationSpace == ParticleSystemSimulationSpace::World || !transform()) return p.position;
    return transform()->TransformPoint(p.position);
}

Color ParticleSystem::CurrentColor(const Particle& p) const {
    Color c = p.color;
    if (colorOverLifetime_.enabled) {
        // A particle without a lifetime counts as fully aged. Only alpha changes: from 1 to 0 at a
        // quarter of the lifetime, it is multiplied by 0.75.
        const float t = p.lifetime > 0.0f ? std::clamp(p.age / p.lifetime, 0.0f, 1.0f) : 1.0f;
        c.a *= colorOverLifetime_.startAlpha + (colorOverLifetime_.endAlpha - colorOverLifetime_.startAlpha) * t;
    }
    return c;
}

// Particles beyond maxParticles are dropped, not postponed. The order of the random draws is part
// of the result for a given seed, so reordering them changes the pattern.
void ParticleSystem::Emit(int count) {
    const bool world = main_.simulationSpace == ParticleSystemSimulationSpace::World;
    for (int i = 0; i < count && static_cast<int>(particles_.size()) < main_.maxParticles; ++i) {
        glm::vec3 direction{0.0f, 0.0f, 1.0f};
        glm::vec3 position{0.0f};
        if (shape_.enabled) {
            if (shape_.shapeType == ParticleSystemShapeType::Sphere) {
                // An even z together with an even angle spreads directions evenly over the sphere.
                const float z = NextRandom() * 2.0f - 1.0f;
                const float phi = NextRandom() * 6.2831853f;
                const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
                direction = {r * std::cos(phi), r * std::sin(phi), z};
                // The cube root fills the volume evenly; without it particles would crowd the
                // centre. A draw of 0.125 lands at half the radius.
                position = direction * (shape_.radius * std::cbrt(NextRandom()));
            } else {
                const float phi = NextRandom() * 6.2831853f;
                // The square root fills the disc evenly, and the same spread sets the tilt, so the
                // centre shoots straight and the rim leans by the full angle.
                const float spread = std::sqrt(NextRandom());
                const float tilt = shape_.angle * 0.017453292f * spread;
                direction = {std::sin(tilt) * std::cos(phi), std::sin(tilt) * std::sin(phi), std::cos(tilt)};
                position = glm::vec3(std::cos(phi), std::sin(phi), 0.0f) * (shape_.radius * spread);
            }
        }
        Particle p;
        p.lifetime = main_.startLifetime;
        p.size = main_.startSize;
        p.color = main_.startColor;
        p.velocity = direction * main_.startSpeed;
        p.position = position;
        // World-space particles are placed once at birth, so later moves of the transform do not
        // carry them along.
        if (world && transform()) {
            p.position = transform()->TransformPoint(position);
            p.velocity = transform()->Rotation() * p.velocity;
        }
        particles_.push_back(std::move(p));
    }
}

void ParticleSystem::Simulate(double from, double to, float dt) {
    const bool world = main_.simulationSpace == ParticleSystemSimulationSpace::World;
    glm::vec3 gravity{0.0f, -9.81f * main_.gravityModifier, 0.0f};
    // Local particles are turned by the transform when drawn out to world space, so gravity is
    // turned the opposite way to keep pointing down.
    if (!world && transform()) gravity = glm::inverse(transform()->Rotation()) * gravity;
    // One trail point is stored per step, so the count follows from the step length: lifetime 0.5
    // at a step of 0.0625 gives 8.
    const std::size_t trailPoints =
        trails_.enabled ? static_cast<std::size_t>(std::clamp(trails_.lifetime / std::max(dt, 1e-4f), 2.0f, 16.0f)) : 0;
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        if (trailPoints) {
            // Trail points are stored in world space, newest first, even when the particle itself
            // is local.
            p.trail.insert(p.trail.begin(), WorldPosition(p));
            if (p.trail.size() > trailPoints) p.trail.resize(trailPoints);
        }
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime - 1e-6f; });
    if (!emission_.enabled) return;
    // Emission inside this step: bursts whose time falls in [from, to), then the rate.
    const double end = std::min(to, emitEnd_);
    if (from >= end) return;
    // A looping system repeats its bursts every `duration` seconds.
    const double cycle = main_.loop && main_.duration > 0.0f ? main_.duration : kForever;
    // Start of the cycle that contains this step: with duration 2 and from = 5 it is 4.
    const double base = std::isinf(cycle) ? 0.0 : std::floor(from / cycle) * cycle;
    for (double start = base; start < end - kSlack; start += cycle) {
        for (const Burst& b : emission_.bursts) {
            const double at = start + b.time;
            // Both limits are shifted by the same slack, so a burst on the border of two steps
            // fires in just one of them.
            if (at >= from - kSlack && at < end - kSlack) Emit(b.count);
        }
        if (std::isinf(cycle)) break;
    }
    // The fraction of a particle is carried over: at rate 10 and steps of 0.0625, the first step
    // holds 0.625 and emits none, the second reaches 1.25, emits one and keeps 0.25.
    emitCarry_ += emission_.rateOverTime * (end - from);
    const int due = static_cast<int>(std::floor(emitCarry_ + kSlack));
    if (due > 0) {
        emitCarry_ -= due;
        Emit(due);
    }
}

}  // namespace Kinet

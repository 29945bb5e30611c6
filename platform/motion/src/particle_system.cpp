#include "kinet/particle_system.h"

#include <limits>

#include "kinet/time.h"

namespace Kinet {
namespace {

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
        if (s.state_ != State::Stopped && !s.IsEmitting()) s.end_ = s.time_;
    });
}

bool ParticleSystem::IsEmitting() const {
    return state_ == State::Playing && time_ < emitEnd_ - kSlack;
}

void ParticleSystem::PlaySelf() {
    if (state_ == State::Playing) return;
    if (state_ == State::Paused) {
        state_ = State::Playing;
        return;
    }
    state_ = State::Playing;
    time_ = 0.0;
    emitEnd_ = main_.loop ? kForever : static_cast<double>(main_.duration);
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
    if (time_ < emitEnd_) {
        emitEnd_ = time_;
        end_ = time_ + static_cast<double>(main_.startLifetime);
    }
}

void ParticleSystem::Finish() {
    state_ = State::Stopped;
    time_ = 0.0;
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
        state_ = State::Stopped;
        PlaySelf();
    }
}

void ParticleSystem::OnDisable() {
    // A deactivated system loses its particles without reporting a stop.
    state_ = State::Stopped;
    time_ = 0.0;
}

void ParticleSystem::Update() {
    if (state_ != State::Playing) return;
    time_ += main_.useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
    if (time_ >= end_ - kSlack) Finish();
}

}  // namespace Kinet

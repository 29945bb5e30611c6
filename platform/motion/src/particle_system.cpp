#include "kinet/particle_system.h"

#include <limits>

#include "kinet/time.h"

namespace Kinet {
namespace {

constexpr float kForever = std::numeric_limits<float>::infinity();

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
    return state_ == State::Playing && time_ < emitEnd_;
}

void ParticleSystem::PlaySelf() {
    if (state_ == State::Playing) return;
    if (state_ == State::Paused) {
        state_ = State::Playing;
        return;
    }
    state_ = State::Playing;
    time_ = 0.0f;
    emitEnd_ = main_.loop ? kForever : main_.duration;
    end_ = main_.loop ? kForever : main_.duration + main_.startLifetime;
}

void ParticleSystem::StopSelf(ParticleSystemStopBehavior behavior) {
    if (state_ == State::Stopped) return;
    if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) {
        Finish();
        return;
    }
    if (time_ < emitEnd_) {
        emitEnd_ = time_;
        end_ = time_ + main_.startLifetime;
    }
}

void ParticleSystem::Finish() {
    state_ = State::Stopped;
    time_ = 0.0f;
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
    time_ = 0.0f;
}

void ParticleSystem::Update() {
    if (state_ != State::Playing) return;
    time_ += main_.useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
    if (time_ >= end_) Finish();
}

}  // namespace Kinet

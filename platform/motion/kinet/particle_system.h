#pragma once
// A particle system stand-in: it keeps the settings rendering will use and runs
// its play time on the host clock, so that effects end and report it on time.
// A playing system emits for `duration` seconds (without end when looping);
// its last particles live `startLifetime` seconds more, and then it has stopped.
#include "kinet/color.h"
#include "kinet/event.h"
#include "kinet/objects.h"

namespace Kinet {

enum class ParticleSystemStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 };
// What happens once the system has stopped: nothing, deactivate its object,
// destroy its object, or raise `stopped`.
enum class ParticleSystemStopAction { None = 0, Disable = 1, Destroy = 2, Callback = 3 };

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
    };
    struct TrailModule {
        bool enabled = false;
        Color colorOverLifetime = Color::white();
    };

    MainModule& main() { return main_; }
    const MainModule& main() const { return main_; }
    TrailModule& trails() { return trails_; }
    const TrailModule& trails() const { return trails_; }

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
    template <typename F>
    void ForEach(bool withChildren, F&& f);

    MainModule main_;
    TrailModule trails_;
    State state_ = State::Stopped;
    // Seconds, in double so that frame steps add up without drifting.
    double time_ = 0.0;
    // Play time at which emission ends and at which the last particle dies.
    double emitEnd_ = 0.0;
    double end_ = 0.0;
};

}  // namespace Kinet

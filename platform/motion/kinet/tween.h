#pragma once
// Tweens: values driven from a start to an end over time, stepped once per
// frame by the host. A tween starts playing in the frame after it was made,
// takes its start value when it first moves (after its delay), and by default
// kills itself when it completes. Handles are shared pointers; a killed tween's
// handle stays valid and reads as inactive.
#include <cstdint>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinet/animation_curve.h"
#include "kinet/ease.h"

namespace Kinet {

enum class LoopType : int { Restart = 0, Yoyo = 1 };

class Sequence;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    using Callback = std::function<void()>;
    // Tells whether the objects a tween drives still exist.
    using Liveness = std::function<bool()>;

    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // Set a tween up before it first moves (and before adding it to a sequence).
    Tween& SetEase(Ease ease, float overshootOrAmplitude = kDefaultOvershoot,
                   float period = kDefaultPeriod);
    Tween& SetEase(AnimationCurve curve);
    Tween& SetEase(EaseFunction function);
    Tween& SetDelay(float seconds);
    // loops -1 repeats without end; 0 and 1 both play once.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    // True: advance on unscaled time, unaffected by the time scale.
    Tween& SetUpdate(bool unscaledTime);
    Tween& SetAutoKill(bool autoKill);
    // Adds a liveness test; the tween is killed, never stepped, once it fails.
    Tween& SetLink(Liveness alive);

    Tween& OnStart(Callback callback);
    Tween& OnUpdate(Callback callback);
    Tween& OnStepComplete(Callback callback);
    Tween& OnComplete(Callback callback);
    Tween& OnKill(Callback callback);

    void Play();
    void Pause();
    // Jumps to a position in seconds counted across loops, leaving any delay
    // behind; callbacks of the skipped span do not run, except completion when
    // the end is reached. Keeps the play state unless andPlay.
    void Goto(float position, bool andPlay = false);
    // Jumps to the end (for endless loops, the end of the current loop) and runs
    // the completion callback; killed afterwards when auto-kill is on.
    void Complete();
    // Stops where it stands (or completes first) and runs the kill callback.
    // A tween inside a sequence is killed only with its sequence.
    void Kill(bool complete = false);

    bool IsActive() const { return !killed_; }
    bool IsPlaying() const { return !killed_ && playing_ && !complete_; }
    bool IsComplete() const { return complete_; }
    bool IsNested() const { return nested_; }
    // One loop's length, or all loops' (infinite for endless loops); no delay.
    float Duration(bool includeLoops = true) const;
    // Time played, across loops or within the current loop; no delay.
    float Elapsed(bool includeLoops = true) const;
    int CompletedLoops() const;
    int Loops() const { return loops_; }
    float Delay() const { return delay_; }

protected:
    explicit Tween(float duration);

    // Takes the start values; runs once, when the tween first moves.
    virtual void Startup() {}
    // Shows the tween at a time within one loop, [0, cycle duration].
    virtual void Apply(float cycleTime, bool fireCallbacks) = 0;
    // A new loop begins at cycleTime: 0, or the loop's end when yoyo plays it
    // backwards. With rewind the timeline jumps back to its start.
    virtual void BeginCycle(float cycleTime, bool rewind) {
        (void)cycleTime;
        (void)rewind;
    }
    virtual void KillChildren() {}
    virtual bool Alive() const;
    float Eased(float progress) const;

    float duration_;

private:
    friend class Sequence;
    friend class TweenManager;

    double TotalDuration() const;
    // Moves to a position across loops; returns false when the tween got killed meanwhile.
    bool MoveTo(double position, bool fireCallbacks);
    void ApplyCycle(int64_t cycle, double time, bool fireCallbacks);
    bool Backwards(int64_t cycle) const;
    void Finish(bool fireCallbacks);
    void MarkKilled();
    void Advance(float dt);
    int64_t CycleOf(double position) const;
    void Fire(const Callback& callback);

    Ease ease_ = kDefaultEase;
    float overshoot_ = kDefaultOvershoot;
    float period_ = kDefaultPeriod;
    std::shared_ptr<const AnimationCurve> curve_;
    EaseFunction easeFunction_;
    float delay_ = 0.0f;
    double delayElapsed_ = 0.0;
    int loops_ = 1;
    LoopType loopType_ = LoopType::Restart;
    bool unscaled_ = false;
    bool autoKill_ = true;
    std::vector<Liveness> links_;

    Callback onStart_, onUpdate_, onStepComplete_, onComplete_, onKill_;

    // Time played across loops; double, so that many frames add up exactly enough.
    double position_ = 0.0;
    bool started_ = false;
    bool playing_ = true;
    bool complete_ = false;
    bool killed_ = false;
    bool nested_ = false;
    // Made in this frame: the frame step leaves it alone until the next one.
    int64_t createdFrame_ = -1;
    friend void RegisterTween(const std::shared_ptr<Tween>& tween);
};

// Hands a new tween to the host's frame step. Every factory calls it.
void RegisterTween(const std::shared_ptr<Tween>& tween);

namespace detail {

inline float Interpolate(float a, float b, float t) { return a * (1.0f - t) + b * t; }
int Interpolate(int a, int b, float t);
inline glm::vec2 Interpolate(const glm::vec2& a, const glm::vec2& b, float t) {
    return a * (1.0f - t) + b * t;
}
inline glm::vec3 Interpolate(const glm::vec3& a, const glm::vec3& b, float t) {
    return a * (1.0f - t) + b * t;
}
inline glm::vec4 Interpolate(const glm::vec4& a, const glm::vec4& b, float t) {
    return a * (1.0f - t) + b * t;
}
// By the shortest way.
glm::quat Interpolate(const glm::quat& a, const glm::quat& b, float t);

}  // namespace detail

// A value driven from what the getter reads when the tween starts to an end value.
template <typename T>
class Tweener : public Tween {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    Tweener(Getter getter, Setter setter, T end, float duration)
        : Tween(duration), getter_(std::move(getter)), setter_(std::move(setter)), end_(end) {}

    const T& StartValue() const { return start_; }
    const T& EndValue() const { return end_; }

protected:
    void Startup() override { start_ = getter_(); }
    void Apply(float cycleTime, bool) override {
        float progress = duration_ > 0.0f ? cycleTime / duration_ : 1.0f;
        setter_(detail::Interpolate(start_, end_, Eased(progress)));
    }

private:
    Getter getter_;
    Setter setter_;
    T start_{};
    T end_;
};

// Types text in: the first characters of the content replace as many of the
// text there was at the start. With rich text, markup tags are written whole,
// count as no characters and are all kept, so the markup stays balanced.
class TextTweener : public Tween {
public:
    using Setter = std::function<void(const std::string&)>;
    TextTweener(std::string startText, Setter setter, std::string content, float duration,
                bool richText);

protected:
    void Apply(float cycleTime, bool fireCallbacks) override;

private:
    std::string start_;
    Setter setter_;
    std::string content_;
    bool richText_;
};

// A sequence plays tweens, intervals and callbacks on one timeline. Build it
// before it first moves; tweens added to it are driven only by it.
class Sequence : public Tween {
public:
    Sequence();

    // At the end of the timeline.
    Sequence& Append(const std::shared_ptr<Tween>& tween);
    // At the start time of the item added last.
    Sequence& Join(const std::shared_ptr<Tween>& tween);
    Sequence& Insert(float atPosition, const std::shared_ptr<Tween>& tween);
    Sequence& AppendInterval(float seconds);
    Sequence& AppendCallback(Callback callback);
    Sequence& InsertCallback(float atPosition, Callback callback);

protected:
    void Apply(float cycleTime, bool fireCallbacks) override;
    void BeginCycle(float cycleTime, bool rewind) override;
    void KillChildren() override;
    bool Alive() const override;

private:
    struct Item {
        float start = 0.0f;
        float span = 0.0f;             // delay plus all loops
        std::shared_ptr<Tween> tween;  // none for a callback
        Callback callback;
    };
    bool CanBuild(const std::shared_ptr<Tween>* tween);
    void Place(float start, Item item);
    void MoveChild(Item& item, float cycleTime, bool fireCallbacks);

    std::vector<Item> items_;  // by start time, then insertion order
    float lastStart_ = 0.0f;
    // Where the previous Apply left the timeline; below 0 before the loop's start.
    float last_ = -1.0f;
};

using TweenPtr = std::shared_ptr<Tween>;
using SequencePtr = std::shared_ptr<Sequence>;

// Factories for tweens that are not bound to an engine object: give them a
// SetLink when what their getter and setter reach can go away.
class Tweens {
public:
    template <typename T>
    static std::shared_ptr<Tweener<T>> To(typename Tweener<T>::Getter getter,
                                          typename Tweener<T>::Setter setter, T end,
                                          float duration) {
        auto tween =
            std::make_shared<Tweener<T>>(std::move(getter), std::move(setter), end, duration);
        RegisterTween(tween);
        return tween;
    }

    static SequencePtr NewSequence();
    // Counts whole numbers from one value to another, writing each one reached.
    static std::shared_ptr<Tweener<int>> Counter(int from, int to, float duration,
                                                 std::function<void(int)> setter);
    // Types content in over the duration (see TextTweener).
    static std::shared_ptr<TextTweener> Text(std::string startText,
                                             std::function<void(const std::string&)> setter,
                                             std::string content, float duration,
                                             bool richText = true);

    // Kills every tween in play; returns how many.
    static int KillAll(bool complete = false);
    // Tweens in play that are not inside a sequence.
    static int ActiveCount();
};

}  // namespace Kinet

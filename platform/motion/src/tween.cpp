/*
 * Carries a tween's position through delay, loops and easing and hands the resulting time to
 * Apply. Advance and Goto go through MoveTo, as does Complete unless the tween is endless; MoveTo
 * runs Startup once, plays out the loop ends it crosses, applies the final time and then finishes.
 * User callbacks may kill the tween midway, so killed_ is tested again after they run. A Sequence
 * is itself a tween whose Apply calls MoveTo on its children directly, while Goto, Complete and
 * Kill refuse a nested child.
 */
#include "kinet/tween.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "kinet/console.h"
#include "tween_manager.h"

namespace Kinet {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Rounding left over after many frame steps; a tween this close to its end has ended.
constexpr double kEndSlack = 1e-6;
// More loops than this crossed in one step are skipped without their callbacks.
constexpr int64_t kMaxLoopsPerStep = 1000;

}  // namespace

Tween::Tween(float duration) : duration_(std::max(0.0f, duration)) {}

// The three overloads clear one another's source, so the last call wins.
Tween& Tween::SetEase(Ease ease, float overshootOrAmplitude, float period) {
    ease_ = ease;
    overshoot_ = overshootOrAmplitude;
    period_ = period;
    curve_.reset();
    easeFunction_ = nullptr;
    return *this;
}

Tween& Tween::SetEase(AnimationCurve curve) {
    curve_ = std::make_shared<const AnimationCurve>(std::move(curve));
    easeFunction_ = nullptr;
    return *this;
}

Tween& Tween::SetEase(EaseFunction function) {
    // An empty function leaves both other sources unset, and Eased falls back to the named ease
    // set earlier.
    easeFunction_ = std::move(function);
    curve_.reset();
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    delay_ = std::max(0.0f, seconds);
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    // Any negative count means endless and is stored as -1; 0 becomes 1.
    loops_ = loops < 0 ? -1 : std::max(1, loops);
    loopType_ = type;
    return *this;
}

Tween& Tween::SetUpdate(bool unscaledTime) {
    unscaled_ = unscaledTime;
    return *this;
}

Tween& Tween::SetAutoKill(bool autoKill) {
    autoKill_ = autoKill;
    return *this;
}

Tween& Tween::SetLink(Liveness alive) {
    // Links add up, and Alive needs all of them to hold. Empty ones are dropped because calling an
    // empty std::function throws.
    if (alive) links_.push_back(std::move(alive));
    return *this;
}

// Like the other callback setters, this keeps a single callback; a second call replaces the first.
Tween& Tween::OnStart(Callback callback) {
    onStart_ = std::move(callback);
    return *this;
}
Tween& Tween::OnUpdate(Callback callback) {
    onUpdate_ = std::move(callback);
    return *this;
}
Tween& Tween::OnStepComplete(Callback callback) {
    onStepComplete_ = std::move(callback);
    return *this;
}
Tween& Tween::OnComplete(Callback callback) {
    onComplete_ = std::move(callback);
    return *this;
}
Tween& Tween::OnKill(Callback callback) {
    onKill_ = std::move(callback);
    return *this;
}

void Tween::Play() {
    if (!killed_) playing_ = true;
}

void Tween::Pause() {
    if (!killed_) playing_ = false;
}

// With loops included, an endless tween of nonzero length reports infinity.
float Tween::Duration(bool includeLoops) const {
    return includeLoops ? static_cast<float>(TotalDuration()) : duration_;
}

// Without loops this is the time inside the current one: at position 5 with a duration of 2, the
// loop is 2 and the result is 1.
float Tween::Elapsed(bool includeLoops) const {
    if (includeLoops || duration_ <= 0.0f) return static_cast<float>(position_);
    if (complete_ && loops_ >= 0) return duration_;
    return static_cast<float>(position_ - static_cast<double>(CycleOf(position_)) * duration_);
}

int Tween::CompletedLoops() const {
    // A tween without length cannot be divided into loops, so they all count as done on
    // completion; the max turns an endless -1 into 1.
    if (duration_ <= 0.0f) return complete_ ? std::max(1, loops_) : 0;
    auto loops = static_cast<int64_t>(std::floor(position_ / duration_));
    if (loops_ >= 0) loops = std::min<int64_t>(loops, loops_);
    return static_cast<int>(std::min<int64_t>(loops, std::numeric_limits<int>::max()));
}

double Tween::TotalDuration() const {
    // An endless tween of zero length has a total of 0, which lets it finish in one step like any
    // other tween without length.
    if (loops_ < 0) return duration_ > 0.0f ? kInfinity : 0.0;
    return static_cast<double>(duration_) * loops_;
}

int64_t Tween::CycleOf(double position) const {
    if (duration_ <= 0.0f) return 0;
    double cycles = std::floor(position / duration_);
    // Keeps the value within what int64_t can hold, even for an infinite position.
    if (cycles > 9e15) cycles = 9e15;
    auto cycle = static_cast<int64_t>(cycles);
    // The exact end belongs to the last loop: position 6 with a duration of 2 and three loops
    // divides to 3 and is brought back to 2.
    if (loops_ >= 0) cycle = std::min<int64_t>(cycle, loops_ - 1);
    return std::max<int64_t>(cycle, 0);
}

// Loops count from 0, so a yoyo's second loop is the first to run backwards.
bool Tween::Backwards(int64_t cycle) const { return loopType_ == LoopType::Yoyo && cycle % 2 == 1; }

float Tween::Eased(float progress) const {
    if (curve_) return curve_->Evaluate(progress);
    if (easeFunction_) return easeFunction_(progress);
    return EvaluateEase(ease_, progress, overshoot_, period_);
}

bool Tween::Alive() const {
    for (const Liveness& alive : links_) {
        if (!alive()) return false;
    }
    return true;
}

void Tween::Fire(const Callback& callback) {
    if (!callback) return;
    Callback copy = callback;  // the callback may replace itself
    copy();
}

// Backward loops mirror the time before easing: with a duration of 2, time 0.5 in loop 1 is
// applied as 1.5.
void Tween::ApplyCycle(int64_t cycle, double time, bool fireCallbacks) {
    auto t = static_cast<float>(std::clamp(time, 0.0, static_cast<double>(duration_)));
    Apply(Backwards(cycle) ? duration_ - t : t, fireCallbacks);
}

// Moves the timeline to a position counted over all loops, without the delay. Returns false if the
// tween was killed on the way, in which case the caller should do nothing more with it.
bool Tween::MoveTo(double target, bool fireCallbacks) {
    double total = TotalDuration();
    target = std::clamp(target, 0.0, total);
    // Summed frame times may stop just short of the end, and without this snap the tween would
    // need one more frame. An endless total stays infinitely far away, so it does not snap.
    if (total - target < kEndSlack) target = total;
    if (!started_) {
        // Set before Startup and onStart_ run, so a call back into MoveTo from there cannot start
        // the tween twice.
        started_ = true;
        Startup();
        if (fireCallbacks) Fire(onStart_);
        if (killed_) return false;
    }
    // Without length there are no loops to step through: the tween is applied once and finishes at
    // once, whatever its loop count.
    if (duration_ <= 0.0f) {
        Apply(0.0f, fireCallbacks);
        position_ = 0.0;
        if (killed_) return false;
        if (fireCallbacks) Fire(onUpdate_);
        if (!killed_ && !complete_) Finish(fireCallbacks);
        return !killed_;
    }
    int64_t from = CycleOf(position_);
    int64_t to = CycleOf(target);
    if (target < position_) {
        // A jump back: the timeline restarts from the target's loop.
        complete_ = false;
        // A move back within the same loop needs no reset, as Apply handles it. Into an earlier
        // loop, children are rewound only if that loop runs forwards.
        if (to != from) BeginCycle(Backwards(to) ? duration_ : 0.0f, !Backwards(to));
    } else {
        if (to - from > kMaxLoopsPerStep) {
            // Only the last boundary is still played. A jump from loop 0 to loop 5000 resumes at
            // 4999 and fires onStepComplete_ once.
            from = to - 1;
            BeginCycle(Backwards(from) ? duration_ : 0.0f, !Backwards(from));
        }
        // Each loop crossed is applied at its full end, so that end values are reached even in
        // long frames. From 0.9 to 2.3 with a duration of 1, loops 0 and 1 are applied at 1, then
        // loop 2 at 0.3.
        while (from < to) {
            ApplyCycle(from, duration_, fireCallbacks);
            if (killed_) return false;
            if (fireCallbacks) Fire(onStepComplete_);
            if (killed_) return false;
            ++from;
            bool backwards = Backwards(from);
            // Only Restart rewinds; the other loop types go on from where the children stand.
            BeginCycle(backwards ? duration_ : 0.0f, loopType_ == LoopType::Restart);
        }
    }
    ApplyCycle(to, target - static_cast<double>(to) * duration_, fireCallbacks);
    // Set after Apply, so code run inside Apply still reads the old position, while onUpdate_ sees
    // the new one.
    position_ = target;
    if (killed_) return false;
    if (fireCallbacks) Fire(onUpdate_);
    if (killed_) return false;
    // The complete_ test keeps a second move to the end, as when a sequence holds a finished child
    // there, from completing it again.
    if (loops_ >= 0 && target >= total && !complete_) Finish(fireCallbacks);
    return !killed_;
}

// Fires onStepComplete_ for the last loop, since MoveTo's loop covers only the boundaries between
// loops. onComplete_ fires even when fireCallbacks is false, so Complete, or a Goto to the end,
// still reports it. A nested tween is not killed here, which lets its sequence rewind and replay
// it.
void Tween::Finish(bool fireCallbacks) {
    complete_ = true;
    if (fireCallbacks) Fire(onStepComplete_);
    if (killed_) return;
    Fire(onComplete_);
    if (autoKill_ && !nested_ && !killed_) Kill(false);
}

void Tween::Advance(float delta) {
    if (killed_ || !playing_ || complete_) return;
    double dt = delta;
    if (delayElapsed_ < delay_) {
        delayElapsed_ += dt;
        if (delay_ - delayElapsed_ >= kEndSlack) return;
        // The part of the frame past the delay goes into the motion: with a delay of 0.5, 0.4
        // already waited and a step of 0.25, the tween moves by 0.15.
        dt = std::max(0.0, delayElapsed_ - delay_);
        delayElapsed_ = delay_;
    }
    MoveTo(position_ + dt, true);
}

// Skips what is left of the delay and holds back the step callbacks. If reaching the end kills the
// tween, MoveTo returns false and playing_ stays off.
void Tween::Goto(float position, bool andPlay) {
    if (killed_ || nested_) return;
    delayElapsed_ = delay_;
    if (!MoveTo(std::max(0.0, static_cast<double>(position)), false)) return;
    if (andPlay) playing_ = true;
}

void Tween::Complete() {
    if (killed_ || complete_ || nested_) return;
    delayElapsed_ = delay_;
    // An endless tween with length has no total to move to, so the code below finishes its current
    // loop instead: position 5 with a duration of 2 ends at 6.
    if (loops_ >= 0 || duration_ <= 0.0f) {
        MoveTo(TotalDuration(), false);
        return;
    }
    if (!started_) {
        started_ = true;
        Startup();
    }
    int64_t cycle = CycleOf(position_);
    ApplyCycle(cycle, duration_, false);
    if (killed_) return;
    position_ = static_cast<double>(cycle + 1) * duration_;
    Finish(false);
}

void Tween::Kill(bool complete) {
    if (killed_ || nested_) return;
    if (complete && !complete_) {
        bool autoKill = autoKill_;
        // With autoKill_ off, Finish leaves the killing to the MarkKilled call below. onComplete_
        // may still have killed the tween, hence the test after it.
        autoKill_ = false;
        Complete();
        autoKill_ = autoKill;
        if (killed_) return;
    }
    MarkKilled();
}

// Ignores nested_, unlike Kill, so that a sequence can end its children. The flag is set first, so
// a callback that kills again finds nothing to do; children fire onKill_ before their parent.
void Tween::MarkKilled() {
    if (killed_) return;
    killed_ = true;
    playing_ = false;
    KillChildren();
    Fire(onKill_);
}

void RegisterTween(const std::shared_ptr<Tween>& tween) { TweenManager::Instance().Add(tween); }

namespace detail {

int Interpolate(int a, int b, float t) {
    // The difference is taken in double because b - a may overflow an int. Halves round away from
    // zero: from 0 to 10 at 0.25 gives 2.5, hence 3. A t above 1 stops at b, while one below 0
    // runs past a.
    double v = static_cast<double>(a) + (static_cast<double>(b) - a) * static_cast<double>(t);
    if (t >= 1.0f) return b;
    return static_cast<int>(std::lround(v));
}

glm::quat Interpolate(const glm::quat& a, const glm::quat& b, float t) {
    if (t == 0.0f) return a;
    if (t == 1.0f) return b;
    // A quaternion and its negative are the same rotation; flipping the sign picks the shorter way
    // round.
    glm::quat to = glm::dot(a, b) < 0.0f ? -b : b;
    float cosTheta = std::clamp(glm::dot(a, to), -1.0f, 1.0f);
    // For nearly equal rotations sinTheta approaches 0 and the division below would lose
    // precision, so a normalized straight blend is used.
    if (cosTheta > 0.9995f) return glm::normalize(a * (1.0f - t) + to * t);
    float theta = std::acos(cosTheta);
    float sinTheta = std::sin(theta);
    return (a * std::sin((1.0f - t) * theta) + to * std::sin(t * theta)) / sinTheta;
}

}  // namespace detail

// ---- text ----

namespace {

// In UTF-8 the bytes after the first of a character have the top bits 10, so 0xA9 is a
// continuation and 'A' is not.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offsets where visible characters begin; tags (with rich text) are skipped.
struct TextLayout {
    std::vector<size_t> charStart;
    std::vector<std::pair<size_t, size_t>> tags;  // [begin, end) byte ranges
};

// Splits text into characters and tags. With rich text, "<b>Hi</b>" gives characters at 3 and 4
// and the tags [0, 3) and [5, 9).
TextLayout Layout(const std::string& text, bool richText) {
    TextLayout layout;
    for (size_t i = 0; i < text.size();) {
        if (richText && text[i] == '<') {
            size_t close = text.find('>', i + 1);
            size_t nextOpen = text.find('<', i + 1);
            // A '<' opens a tag only if a '>' comes before the next '<'; otherwise it is shown as
            // an ordinary character.
            if (close != std::string::npos && (nextOpen == std::string::npos || close < nextOpen)) {
                layout.tags.emplace_back(i, close + 1);
                i = close + 1;
                continue;
            }
        }
        layout.charStart.push_back(i);
        ++i;
        while (i < text.size() && IsContinuation(text[i])) ++i;
    }
    return layout;
}

}  // namespace

TextTweener::TextTweener(std::string startText, Setter setter, std::string content, float duration,
                         bool richText)
    : Tween(duration),
      start_(std::move(startText)),
      setter_(std::move(setter)),
      content_(std::move(content)),
      richText_(richText) {}

void TextTweener::Apply(float cycleTime, bool) {
    float progress = duration_ > 0.0f ? cycleTime / duration_ : 1.0f;
    // Clamped because the result picks a character count; an overshooting ease would otherwise ask
    // for fewer than none or more than all.
    float eased = std::clamp(Eased(progress), 0.0f, 1.0f);
    TextLayout layout = Layout(content_, richText_);
    size_t total = layout.charStart.size();
    auto shown = static_cast<size_t>(std::lround(eased * static_cast<float>(total)));
    if (eased >= 1.0f) shown = total;
    std::string out;
    size_t cut = shown < total ? layout.charStart[shown] : content_.size();
    out.append(content_, 0, cut);
    // Tags beyond the cut are still added, so those already opened get closed. Halfway through
    // "<b>Hi</b>" over the old text "old", the result is "<b>H</b>ld".
    if (shown < total) {
        for (const auto& [begin, end] : layout.tags) {
            if (begin >= cut) out.append(content_, begin, end - begin);
        }
        // What is left of the old text beyond the characters typed so far.
        size_t skipped = 0;
        size_t i = 0;
        while (i < start_.size() && skipped < shown) {
            // Steps over whole characters, so the old text is not cut inside a multibyte one.
            ++i;
            while (i < start_.size() && IsContinuation(start_[i])) ++i;
            ++skipped;
        }
        if (i < start_.size()) out.append(start_, i, std::string::npos);
    }
    setter_(out);
}

// ---- sequence ----

Sequence::Sequence() : Tween(0.0f) { SetEase(Ease::Linear); }

// Guards all building calls; on failure it logs and the caller leaves the sequence unchanged. A
// null pointer means that no tween is being added, only an interval or a callback.
bool Sequence::CanBuild(const std::shared_ptr<Tween>* tween) {
    if (started_ || killed_) {
        Debug::LogError("Tween sequence: cannot add to a sequence that has started or been killed");
        return false;
    }
    if (!tween) return true;
    const std::shared_ptr<Tween>& t = *tween;
    if (!t || t.get() == this || t->nested_ || t->started_ || t->killed_) {
        Debug::LogError(
            "Tween sequence: only a fresh tween that is in no other sequence can be added");
        return false;
    }
    return true;
}

void Sequence::Place(float start, Item item) {
    // Keeps items sorted by start. upper_bound puts a new item after those with an equal start, so
    // ties run in the order they were added.
    auto at = std::upper_bound(items_.begin(), items_.end(), start,
                               [](float s, const Item& i) { return s < i.start; });
    item.start = start;
    lastStart_ = start;
    // An item inside the present length does not change it; one that reaches past the end extends
    // it.
    duration_ = std::max(duration_, start + item.span);
    items_.insert(at, std::move(item));
}

Sequence& Sequence::Insert(float atPosition, const std::shared_ptr<Tween>& tween) {
    if (!CanBuild(&tween)) return *this;
    tween->nested_ = true;
    // An endless tween inside a sequence plays its loop once.
    if (tween->loops_ < 0) tween->loops_ = 1;
    Item item;
    // Measured after the endless case is cut to one loop, or the span would be infinite. It is a
    // copy, so later changes to the child's delay or loops do not move the sequence's end.
    item.span = tween->delay_ + tween->TotalDuration();
    item.tween = tween;
    Place(std::max(0.0f, atPosition), std::move(item));
    return *this;
}

Sequence& Sequence::Append(const std::shared_ptr<Tween>& tween) { return Insert(duration_, tween); }

// Starts with the item placed last. Append A of 2 seconds, then B of 1, and B starts at 2; joining
// C of 1.5 also puts it at 2 and extends the total from 3 to 3.5.
Sequence& Sequence::Join(const std::shared_ptr<Tween>& tween) { return Insert(lastStart_, tween); }

Sequence& Sequence::AppendInterval(float seconds) {
    if (!CanBuild(nullptr)) return *this;
    // A Join after an interval therefore starts together with the gap, not after it.
    lastStart_ = duration_;
    duration_ += std::max(0.0f, seconds);
    return *this;
}

Sequence& Sequence::AppendCallback(Callback callback) {
    return InsertCallback(duration_, std::move(callback));
}

Sequence& Sequence::InsertCallback(float atPosition, Callback callback) {
    if (!CanBuild(nullptr)) return *this;
    Item item;
    item.callback = std::move(callback);
    Place(std::max(0.0f, atPosition), std::move(item));
    return *this;
}

void Sequence::MoveChild(Item& item, float cycleTime, bool fireCallbacks) {
    Tween& child = *item.tween;
    if (child.killed_) return;
    float local = cycleTime - item.start - child.delay_;
    if (local < 0.0f && !child.started_) return;
    child.MoveTo(std::max(0.0f, local), fireCallbacks);
}

void Sequence::Apply(float cycleTime, bool fireCallbacks) {
    // The sequence's own ease bends time for all children, on top of their own eases.
    float t = duration_ > 0.0f ? Eased(cycleTime / duration_) * duration_ : cycleTime;
    float last = last_;
    last_ = t;
    auto self = weak_from_this().lock();  // a callback may drop the last handle
    // Callbacks fire on the time crossed, counting the new end but not the old one, so none fires
    // twice. From 1 to 2 fires one at 2 but not one at 1; from 2 back to 1 does the reverse.
    if (t >= last) {
        for (size_t i = 0; i < items_.size() && !killed_; ++i) {
            Item& item = items_[i];
            if (item.tween) {
                // A started child is moved even when t lies before its start, which puts it back
                // to its beginning.
                if (t >= item.start || item.tween->started_) MoveChild(item, t, fireCallbacks);
            } else if (fireCallbacks && item.start > last && item.start <= t) {
                Fire(item.callback);
            }
        }
    } else {
        // Backwards runs from last to first, so when two children drive one property, the earlier
        // one writes last and its value stays.
        for (size_t i = items_.size(); i-- > 0 && !killed_;) {
            Item& item = items_[i];
            if (item.tween) {
                if (t >= item.start || item.tween->started_) MoveChild(item, t, fireCallbacks);
            } else if (fireCallbacks && item.start >= t && item.start < last) {
                Fire(item.callback);
            }
        }
    }
}

void Sequence::BeginCycle(float cycleTime, bool rewind) {
    if (!rewind) {
        last_ = cycleTime;
        return;
    }
    // Reverse order again: if A moves x from 0 to 1 and B from 1 to 2, B writes 1 first and A then
    // writes 0. The other order would leave x at 1.
    for (size_t i = items_.size(); i-- > 0;) {
        Item& item = items_[i];
        if (item.tween && item.tween->started_ && !item.tween->killed_) {
            item.tween->MoveTo(0.0f, false);
        }
    }
    // Starts are never below 0, so a callback at 0 counts as crossed in the new loop.
    last_ = -1.0f;
}

void Sequence::KillChildren() {
    for (Item& item : items_) {
        // Kill would do nothing here, since the children are nested.
        if (item.tween) item.tween->MarkKilled();
    }
}

// One child with a dead target makes the whole sequence report itself dead; children already
// killed are not asked.
bool Sequence::Alive() const {
    if (!Tween::Alive()) return false;
    for (const Item& item : items_) {
        if (item.tween && !item.tween->killed_ && !item.tween->Alive()) return false;
    }
    return true;
}

// ---- factories ----

SequencePtr Tweens::NewSequence() {
    auto sequence = std::make_shared<Sequence>();
    RegisterTween(sequence);
    return sequence;
}

// The getter returns the captured start value, as there is no object to read from, and an empty
// setter is skipped.
std::shared_ptr<Tweener<int>> Tweens::Counter(int from, int to, float duration,
                                              std::function<void(int)> setter) {
    return To<int>([from] { return from; },
                   [setter = std::move(setter)](const int& v) {
                       if (setter) setter(v);
                   },
                   to, duration);
}

std::shared_ptr<TextTweener> Tweens::Text(std::string startText,
                                          std::function<void(const std::string&)> setter,
                                          std::string content, float duration, bool richText) {
    auto tween = std::make_shared<TextTweener>(std::move(startText), std::move(setter),
                                               std::move(content), duration, richText);
    // Made without To, so it has to be registered here.
    RegisterTween(tween);
    return tween;
}

int Tweens::KillAll(bool complete) { return TweenManager::Instance().KillAll(complete); }

int Tweens::ActiveCount() { return TweenManager::Instance().ActiveCount(); }

}  // namespace Kinet

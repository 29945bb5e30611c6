#include "tween_manager.h"

#include <algorithm>
#include <exception>

#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/objects.h"
#include "kinet/time.h"

namespace Kinet {
namespace {

// Lives on the hidden object that marks a host run; when it is gone, the run
// that the tweens belonged to has ended.
class TweenDriver final : public Component {};

}  // namespace

TweenManager& TweenManager::Instance() {
    static TweenManager manager;
    return manager;
}

void TweenManager::Add(const std::shared_ptr<Tween>& tween) {
    EnsureDriver();
    tween->createdFrame_ = Time::frameCount();
    tweens_.push_back(tween);
}

void TweenManager::EnsureDriver() {
    if (!Host::IsBooted()) return;
    auto* driver = static_cast<TweenDriver*>(driver_.Get());
    if (driver != nullptr) return;
    if (hadDriver_) {
        // The host was shut down and booted again: the old run's tweens and
        // whatever their callbacks captured are gone with it.
        tweens_.clear();
    }
    hadDriver_ = true;
    ++generation_;
    GameObject* object = GameObject::Create("[Tweens]");
    Object::DontDestroyOnLoad(object);
    driver_ = Ref<Component>(object->AddComponent<TweenDriver>());
    unsigned generation = generation_;
    Host::AddFrameCallback(FramePhase::Update, [generation] {
        TweenManager& manager = Instance();
        if (generation != manager.generation_) return;
        manager.Step(Time::deltaTime(), Time::unscaledDeltaTime());
    });
}

void TweenManager::Step(float scaledDelta, float unscaledDelta) {
    if (stepping_) return;
    stepping_ = true;
    int frame = Time::frameCount();
    // Tweens made during the step wait for the next frame; the loop stops at
    // the ones that were there when it began.
    size_t count = tweens_.size();
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<Tween> tween = tweens_[i];
        if (tween->killed_ || tween->nested_ || tween->createdFrame_ >= frame) continue;
        try {
            if (!tween->Alive()) {
                tween->MarkKilled();
                continue;
            }
            tween->Advance(tween->unscaled_ ? unscaledDelta : scaledDelta);
        } catch (const std::exception& e) {
            Debug::LogException(e);
            tween->MarkKilled();
        } catch (...) {
            Debug::LogError("Tween: unknown exception in a tween callback");
            tween->MarkKilled();
        }
    }
    Prune();
    stepping_ = false;
}

void TweenManager::Prune() {
    std::erase_if(tweens_,
                  [](const std::shared_ptr<Tween>& t) { return t->killed_ || t->nested_; });
}

int TweenManager::KillAll(bool complete) {
    std::vector<std::shared_ptr<Tween>> all = tweens_;
    int killed = 0;
    for (const auto& tween : all) {
        if (tween->killed_ || tween->nested_) continue;
        tween->Kill(complete);
        ++killed;
    }
    if (!stepping_) Prune();
    return killed;
}

int TweenManager::ActiveCount() const {
    return static_cast<int>(std::count_if(
        tweens_.begin(), tweens_.end(), [](const auto& t) { return !t->killed_ && !t->nested_; }));
}

}  // namespace Kinet

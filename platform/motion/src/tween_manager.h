#pragma once
// Holds the tweens in play and moves them in the frame step.
#include <memory>
#include <vector>

#include "kinet/objects.h"
#include "kinet/tween.h"

namespace Kinet {

class TweenManager {
public:
    static TweenManager& Instance();

    void Add(const std::shared_ptr<Tween>& tween);
    // One frame: every tween made before this frame moves by its delta time;
    // one whose objects are gone is killed instead.
    void Step(float scaledDelta, float unscaledDelta);
    int KillAll(bool complete);
    int ActiveCount() const;

private:
    void EnsureDriver();
    void Prune();

    std::vector<std::shared_ptr<Tween>> tweens_;
    bool stepping_ = false;
    Ref<Component> driver_;
    bool hadDriver_ = false;
    unsigned generation_ = 0;
};

}  // namespace Kinet

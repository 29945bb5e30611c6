#pragma once
// Easing functions by the usual numbering, which asset data stores as integers.
#include <functional>

namespace Kinet {

enum class Ease : int {
    Unset = 0,  // the default ease (OutQuad)
    Linear = 1,
    InSine = 2,
    OutSine = 3,
    InOutSine = 4,
    InQuad = 5,
    OutQuad = 6,
    InOutQuad = 7,
    InCubic = 8,
    OutCubic = 9,
    InOutCubic = 10,
    InQuart = 11,
    OutQuart = 12,
    InOutQuart = 13,
    InQuint = 14,
    OutQuint = 15,
    InOutQuint = 16,
    InExpo = 17,
    OutExpo = 18,
    InOutExpo = 19,
    InCirc = 20,
    OutCirc = 21,
    InOutCirc = 22,
    InElastic = 23,
    OutElastic = 24,
    InOutElastic = 25,
    InBack = 26,
    OutBack = 27,
    InOutBack = 28,
    InBounce = 29,
    OutBounce = 30,
    InOutBounce = 31,
    Flash = 32,
    InFlash = 33,
    OutFlash = 34,
    InOutFlash = 35,
};

// The ease a tween gets when none is set.
inline constexpr Ease kDefaultEase = Ease::OutQuad;
// Back overshoot and elastic amplitude when none is given; a period of 0 picks
// the classic elastic period (0.3, or 0.45 for InOutElastic).
inline constexpr float kDefaultOvershoot = 1.70158f;
inline constexpr float kDefaultPeriod = 0.0f;

// An ease stored as a plain integer (asset data); values outside the known
// range read as the default ease.
Ease EaseFromInt(int value);

// Eased progress for t in [0, 1]. Every ease gives exactly 0 at 0 and 1 at 1
// (the flash eases end on 1 too); Back and Elastic leave [0, 1] in between.
// For the flash eases the overshoot is the number of flashes (rounded, at least
// 1) and a positive period fades them towards the end value.
float EvaluateEase(Ease ease, float t, float overshootOrAmplitude = kDefaultOvershoot,
                   float period = kDefaultPeriod);

// A custom ease: progress in [0, 1] to eased progress.
using EaseFunction = std::function<float(float)>;

}  // namespace Kinet

/*
 * Turns progress t into an eased value and keeps no state between calls. EvaluateEase answers t at
 * or below 0 with 0 and t at or above 1 with 1 before it looks at the ease, so the formulas see
 * only the open range between. Simple curves are computed in its switch, while bounce, elastic and
 * flash go to the helpers above it. The overshoot argument changes role with the ease: it is the
 * overshoot for back, the amplitude for elastic and the number of flashes for flash.
 */
#include "kinet/ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Kinet {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kTwoPi = kPi * 2.0f;

// Four parabolas with their low points at 0, 1.5/d, 2.25/d and 2.625/d. Because n equals d * d,
// each arc meets the next at exactly 1, so the two constants must change together. For t = 0.5 the
// second arc applies: t becomes about -0.045 and the result is 0.0156 + 0.75 = 0.7656.
float OutBounce(float t) {
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1.0f / d) return n * t * t;
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// Elastic after Penner: amplitude a, period p; an amplitude below 1 is raised to 1.
struct ElasticShape {
    float a;
    float p;
    float s;
};

// The shift s is chosen so that a * sin(s * 2π / p) is 1, which makes the curves meet their end
// values. With a = 1 that is a quarter period, so p = 0.3 gives s = 0.075. Raising a to 1 first
// also keeps 1 / a within the domain of asin.
ElasticShape Elastic(float amplitude, float period, float defaultPeriod) {
    ElasticShape e{amplitude, period > 0.0f ? period : defaultPeriod, 0.0f};
    if (e.a < 1.0f) {
        e.a = 1.0f;
        e.s = e.p / 4.0f;
    } else {
        e.s = e.p / kTwoPi * std::asin(1.0f / e.a);
    }
    return e;
}

float InElastic(float t, float amplitude, float period) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    ElasticShape e = Elastic(amplitude, period, 0.3f);
    // Time now runs from -1 to 0. At 0 the growth factor is 1 and the shifted sine gives 1 / a, so
    // the curve arrives at 1 without a jump.
    t -= 1.0f;
    return -(e.a * std::exp2(10.0f * t) * std::sin((t - e.s) * kTwoPi / e.p));
}

float OutElastic(float t, float amplitude, float period) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    ElasticShape e = Elastic(amplitude, period, 0.3f);
    return e.a * std::exp2(-10.0f * t) * std::sin((t - e.s) * kTwoPi / e.p) + 1.0f;
}

float InOutElastic(float t, float amplitude, float period) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    ElasticShape e = Elastic(amplitude, period, 0.45f);
    // Progress is remapped to -1..1 so that each half has its own growing or fading swing. Both
    // branches give 0.5 at t = 0, which joins them.
    t = t * 2.0f - 1.0f;
    if (t < 0.0f) {
        return -0.5f * (e.a * std::exp2(10.0f * t) * std::sin((t - e.s) * kTwoPi / e.p));
    }
    return e.a * std::exp2(-10.0f * t) * std::sin((t - e.s) * kTwoPi / e.p) * 0.5f + 1.0f;
}

// n flashes: a triangle wave of 2n - 1 half waves that rises from 0 and ends on 1;
// a positive period fades the swing so the value settles towards plain progress.
float FlashWave(float t, float raw, float count, float period) {
    int n = std::max(1, static_cast<int>(std::lround(count)));
    // An odd number of half waves makes the last one a rising one, so the wave ends on 1. With
    // count 2 there are 3 halves: raw = 0.4 gives x = 1.2, i = 1 and f = 0.2, a falling half with
    // the value 0.8.
    int halves = 2 * n - 1;
    float x = raw * static_cast<float>(halves);
    // If raw rounds up to 1, x equals halves; the cap keeps it at the top of the last rising half.
    int i = std::min(static_cast<int>(x), halves - 1);
    float f = x - static_cast<float>(i);
    float wave = (i % 2 == 0) ? f : 1.0f - f;
    // The swing around t shrinks by (1 - t) to the power of period, so a larger period settles
    // sooner.
    if (period > 0.0f) wave = t + (wave - t) * std::pow(1.0f - t, period);
    return wave;
}

}  // namespace

// Only the two ends of the range are checked, so Unset must stay the lowest value and InOutFlash
// the highest.
Ease EaseFromInt(int value) {
    if (value < static_cast<int>(Ease::Unset) || value > static_cast<int>(Ease::InOutFlash)) {
        return kDefaultEase;
    }
    return static_cast<Ease>(value);
}

float EvaluateEase(Ease ease, float t, float overshoot, float period) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1.0f - std::cos(t * kHalfPi);
        case Ease::OutSine:
            return std::sin(t * kHalfPi);
        case Ease::InOutSine:
            return -0.5f * (std::cos(kPi * t) - 1.0f);
        case Ease::InQuad:
            return t * t;
        case Ease::Unset:
        case Ease::OutQuad:
            return -t * (t - 2.0f);
        case Ease::InOutQuad:
            if (t < 0.5f) return 2.0f * t * t;
            return 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            float u = t - 1.0f;
            return u * u * u + 1.0f;
        }
        case Ease::InOutCubic: {
            if (t < 0.5f) return 4.0f * t * t * t;
            float u = 2.0f * t - 2.0f;
            return 0.5f * u * u * u + 1.0f;
        }
        case Ease::InQuart:
            return t * t * t * t;
        case Ease::OutQuart: {
            float u = t - 1.0f;
            return 1.0f - u * u * u * u;
        }
        case Ease::InOutQuart: {
            if (t < 0.5f) return 8.0f * t * t * t * t;
            float u = t - 1.0f;
            return 1.0f - 8.0f * u * u * u * u;
        }
        case Ease::InQuint:
            return t * t * t * t * t;
        case Ease::OutQuint: {
            float u = t - 1.0f;
            return u * u * u * u * u + 1.0f;
        }
        case Ease::InOutQuint: {
            if (t < 0.5f) return 16.0f * t * t * t * t * t;
            float u = 2.0f * t - 2.0f;
            return 0.5f * u * u * u * u * u + 1.0f;
        }
        case Ease::InExpo:
            // Near t = 0 this is still about 0.001, and the early return above supplies the exact
            // 0.
            return std::exp2(10.0f * (t - 1.0f));
        case Ease::OutExpo:
            return 1.0f - std::exp2(-10.0f * t);
        case Ease::InOutExpo:
            if (t < 0.5f) return 0.5f * std::exp2(10.0f * (2.0f * t - 1.0f));
            return 0.5f * (2.0f - std::exp2(-10.0f * (2.0f * t - 1.0f)));
        case Ease::InCirc:
            return 1.0f - std::sqrt(1.0f - t * t);
        case Ease::OutCirc: {
            float u = t - 1.0f;
            return std::sqrt(1.0f - u * u);
        }
        case Ease::InOutCirc: {
            if (t < 0.5f) return 0.5f * (1.0f - std::sqrt(1.0f - 4.0f * t * t));
            float u = 2.0f * t - 2.0f;
            return 0.5f * (std::sqrt(1.0f - u * u) + 1.0f);
        }
        case Ease::InElastic:
            return InElastic(t, overshoot, period);
        case Ease::OutElastic:
            return OutElastic(t, overshoot, period);
        case Ease::InOutElastic:
            return InOutElastic(t, overshoot, period);
        case Ease::InBack:
            return t * t * ((overshoot + 1.0f) * t - overshoot);
        case Ease::OutBack: {
            float u = t - 1.0f;
            return u * u * ((overshoot + 1.0f) * u + overshoot) + 1.0f;
        }
        case Ease::InOutBack: {
            float s = overshoot * 1.525f;
            float u = t * 2.0f;
            // Both halves give 0.5 at the middle whatever s is, because the overshoot terms cancel
            // at u = 1 and u = -1.
            if (u < 1.0f) return 0.5f * (u * u * ((s + 1.0f) * u - s));
            u -= 2.0f;
            return 0.5f * (u * u * ((s + 1.0f) * u + s) + 2.0f);
        }
        case Ease::InBounce:
            // An in curve is the out curve run backwards and turned upside down.
            return 1.0f - OutBounce(1.0f - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            if (t < 0.5f) return (1.0f - OutBounce(1.0f - 2.0f * t)) * 0.5f;
            return OutBounce(2.0f * t - 1.0f) * 0.5f + 0.5f;
        case Ease::Flash:
            return FlashWave(t, t, overshoot, period);
        case Ease::InFlash:
            return FlashWave(t, t * t, overshoot, period);
        case Ease::OutFlash:
            return FlashWave(t, -t * (t - 2.0f), overshoot, period);
        case Ease::InOutFlash:
            return FlashWave(t, EvaluateEase(Ease::InOutQuad, t), overshoot, period);
    }
    // Reached only by a value that matches no case; kDefaultEase must have a case of its own or
    // this would recurse without end.
    return EvaluateEase(kDefaultEase, t);
}

}  // namespace Kinet

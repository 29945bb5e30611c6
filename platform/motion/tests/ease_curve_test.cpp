#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinet/animation_curve.h"
#include "kinet/ease.h"
#include "kinet/path.h"

namespace Kinet {
namespace {

struct EaseCase {
    Ease ease;
    int number;
    float half;
    float quarter;  // NaN: not checked
};

constexpr float kNo = std::numeric_limits<float>::quiet_NaN();

// Values worked out by hand from the textbook formulas (overshoot 1.70158,
// elastic periods 0.3 and 0.45).
const EaseCase kEases[] = {
    {Ease::Linear, 1, 0.5f, 0.25f},
    {Ease::InSine, 2, 0.29289322f, kNo},
    {Ease::OutSine, 3, 0.70710678f, kNo},
    {Ease::InOutSine, 4, 0.5f, 0.14644661f},
    {Ease::InQuad, 5, 0.25f, 0.0625f},
    {Ease::OutQuad, 6, 0.75f, 0.4375f},
    {Ease::InOutQuad, 7, 0.5f, 0.125f},
    {Ease::InCubic, 8, 0.125f, kNo},
    {Ease::OutCubic, 9, 0.875f, kNo},
    {Ease::InOutCubic, 10, 0.5f, 0.0625f},
    {Ease::InQuart, 11, 0.0625f, kNo},
    {Ease::OutQuart, 12, 0.9375f, kNo},
    {Ease::InOutQuart, 13, 0.5f, 0.03125f},
    {Ease::InQuint, 14, 0.03125f, kNo},
    {Ease::OutQuint, 15, 0.96875f, kNo},
    {Ease::InOutQuint, 16, 0.5f, 0.015625f},
    {Ease::InExpo, 17, 0.03125f, kNo},
    {Ease::OutExpo, 18, 0.96875f, kNo},
    {Ease::InOutExpo, 19, 0.5f, 0.015625f},
    {Ease::InCirc, 20, 0.13397460f, kNo},
    {Ease::OutCirc, 21, 0.86602540f, kNo},
    {Ease::InOutCirc, 22, 0.5f, 0.06698730f},
    {Ease::InElastic, 23, -0.05288374f, kNo},
    {Ease::OutElastic, 24, 0.97836626f, kNo},
    {Ease::InOutElastic, 25, 0.5f, kNo},
    {Ease::InBack, 26, -0.0876975f, kNo},
    {Ease::OutBack, 27, 1.0876975f, kNo},
    {Ease::InOutBack, 28, 0.5f, -0.09968184f},
    {Ease::InBounce, 29, 0.234375f, kNo},
    {Ease::OutBounce, 30, 0.765625f, kNo},
    {Ease::InOutBounce, 31, 0.5f, 0.1171875f},
};

TEST(Ease, TableAtZeroHalfAndOne) {
    for (const EaseCase& c : kEases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(static_cast<int>(c.ease), c.number);
        EXPECT_EQ(EvaluateEase(c.ease, 0.0f), 0.0f);
        EXPECT_EQ(EvaluateEase(c.ease, 1.0f), 1.0f);
        EXPECT_NEAR(EvaluateEase(c.ease, 0.5f), c.half, 1e-5f);
        if (!std::isnan(c.quarter)) {
            EXPECT_NEAR(EvaluateEase(c.ease, 0.25f), c.quarter, 1e-5f);
        }
    }
}

TEST(Ease, FlashEasesEndOnOneAndSwing) {
    for (Ease e : {Ease::Flash, Ease::InFlash, Ease::OutFlash, Ease::InOutFlash}) {
        EXPECT_EQ(EvaluateEase(e, 0.0f, 3.0f), 0.0f);
        EXPECT_EQ(EvaluateEase(e, 1.0f, 3.0f), 1.0f);
    }
    // Three flashes: five half waves, so at 0.2 the value is at its first peak
    // and at 0.4 back at 0.
    EXPECT_NEAR(EvaluateEase(Ease::Flash, 0.2f, 3.0f), 1.0f, 1e-5f);
    EXPECT_NEAR(EvaluateEase(Ease::Flash, 0.4f, 3.0f), 0.0f, 1e-5f);
}

TEST(Ease, UnsetAndUnknownNumbersReadAsTheDefault) {
    EXPECT_EQ(EaseFromInt(22), Ease::InOutCirc);
    EXPECT_EQ(EaseFromInt(35), Ease::InOutFlash);
    EXPECT_EQ(EaseFromInt(36), kDefaultEase);
    EXPECT_EQ(EaseFromInt(-1), kDefaultEase);
    EXPECT_FLOAT_EQ(EvaluateEase(Ease::Unset, 0.5f), EvaluateEase(Ease::OutQuad, 0.5f));
}

TEST(AnimationCurve, HermiteSegmentsWithTangents) {
    // Flat ends: the classic smoothstep 3s^2 - 2s^3.
    AnimationCurve flat({Keyframe(0.0f, 0.0f), Keyframe(2.0f, 4.0f)});
    EXPECT_FLOAT_EQ(flat.Evaluate(1.0f), 2.0f);
    EXPECT_FLOAT_EQ(flat.Evaluate(0.5f), 4.0f * (3 * 0.0625f - 2 * 0.015625f));

    // Slope 1 at both ends of a unit segment: a straight line.
    AnimationCurve line({Keyframe(0.0f, 0.0f, 0.0f, 1.0f), Keyframe(1.0f, 1.0f, 1.0f, 0.0f)});
    EXPECT_FLOAT_EQ(line.Evaluate(0.3f), 0.3f);

    // Outgoing slope 2 only: h10 * dt * m0 added to smoothstep; at s = 0.5,
    // h10 = 0.125, dt = 2: 2 * 0.5 + 0.125 * 2 * 2 = 1.5.
    AnimationCurve tilted({Keyframe(0.0f, 0.0f, 0.0f, 2.0f), Keyframe(2.0f, 2.0f)});
    EXPECT_FLOAT_EQ(tilted.Evaluate(1.0f), 1.5f);

    // Held ends outside the keys, and a step for an infinite tangent.
    EXPECT_FLOAT_EQ(flat.Evaluate(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(flat.Evaluate(9.0f), 4.0f);
    float inf = std::numeric_limits<float>::infinity();
    AnimationCurve step({Keyframe(0.0f, 1.0f, 0.0f, inf), Keyframe(1.0f, 5.0f)});
    EXPECT_FLOAT_EQ(step.Evaluate(0.99f), 1.0f);
    EXPECT_FLOAT_EQ(step.Evaluate(1.0f), 5.0f);
}

TEST(AnimationCurve, FactoriesAndKeys) {
    EXPECT_FLOAT_EQ(AnimationCurve::Linear(0, 1, 4, 9).Evaluate(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(AnimationCurve::Constant(0, 1, 7).Evaluate(0.4f), 7.0f);
    EXPECT_FLOAT_EQ(AnimationCurve().Evaluate(1.0f), 0.0f);
    AnimationCurve curve({Keyframe(1.0f, 10.0f), Keyframe(0.0f, 0.0f)});  // sorted on entry
    EXPECT_EQ(curve[0].time, 0.0f);
    EXPECT_EQ(curve.AddKey(1.0f, 3.0f), -1);  // a key already sits there
    EXPECT_EQ(curve.AddKey(0.5f, 3.0f), 1);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 3.0f);
    curve.RemoveKey(1);
    EXPECT_EQ(curve.length(), 2);
}

TEST(CatmullRomPath, RunsThroughItsPoints) {
    std::vector<glm::vec3> points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 1}};
    CatmullRomPath path(points, 10);
    for (int i = 0; i < 4; ++i) {
        glm::vec3 p = path.Evaluate(path.PercentageAtPoint(i));
        EXPECT_NEAR(p.x, points[i].x, 1e-5f) << i;
        EXPECT_NEAR(p.y, points[i].y, 1e-5f) << i;
        EXPECT_NEAR(p.z, points[i].z, 1e-5f) << i;
    }
    // A curve through the points is no shorter than its chords: 2 + 2 + sqrt(5).
    EXPECT_GE(path.Length(), 6.236f);
}

TEST(CatmullRomPath, TwoPointsMakeAStraightLineAtConstantSpeed) {
    CatmullRomPath path({{0, 0, 0}, {4, 0, 0}}, 10);
    EXPECT_NEAR(path.Length(), 4.0f, 1e-5f);
    EXPECT_NEAR(path.Evaluate(0.25f).x, 1.0f, 1e-4f);
    EXPECT_NEAR(path.Evaluate(0.5f).x, 2.0f, 1e-4f);
    EXPECT_EQ(path.Evaluate(1.0f), glm::vec3(4, 0, 0));
    // Evenly spaced points on a line: the middle one at half the length.
    CatmullRomPath even({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 8);
    EXPECT_NEAR(even.PercentageAtPoint(1), 0.5f, 1e-5f);
    EXPECT_NEAR(even.Evaluate(0.75f).x, 1.5f, 1e-4f);
}

}  // namespace
}  // namespace Kinet

/*
 * Checks tweens, sequences and the transform, path, counter and text helpers by running whole
 * frames and comparing values with hand-computed ones. A tween made here does nothing until the
 * next frame, then reads its start value, moves by the frame's time and ends by killing itself
 * unless told otherwise. Many tests set a linear ease so that progress equals elapsed time over
 * duration; the others rely on the default curve. Tests that need an exact end value often run a
 * frame or more beyond the duration.
 */
#include "kinet/tween.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinet/host_testing.h"
#include "kinet/time.h"
#include "kinet/transform_tweens.h"
#include "motion_test_util.h"

namespace Kinet {
namespace {

// Frames of exactly 0.1 s on the virtual clock.
class TweenTest : public HostFixture {
protected:
    void BeforeBoot() override { options_.fixedDeltaTime = 0.1; }

    // Builds a tween over a plain float. Both lambdas hold a reference, so the variable has to
    // outlive every step of the tween. The returned handle may be dropped: the tween goes on
    // running without it.
    std::shared_ptr<Tweener<float>> Value(float& target, float end, float duration) {
        return Tweens::To<float>([&target] { return target; },
                                 [&target](const float& v) { target = v; }, end, duration);
    }
};

TEST_F(TweenTest, StartsTheFrameAfterItIsMadeAndEndsExactly) {
    float v = 0.0f;
    auto t = Value(v, 10.0f, 1.0f);
    t->SetEase(Ease::Linear);
    EXPECT_EQ(v, 0.0f);
    Host::RunFrames(1);
    EXPECT_NEAR(v, 1.0f, 1e-4f);
    // Five frames in all are 0.5 s of 1 s, hence half of 10. The six that follow pass the end,
    // where the value must be exactly 10 and not merely close.
    Host::RunFrames(4);
    EXPECT_NEAR(v, 5.0f, 1e-4f);
    EXPECT_NEAR(t->Elapsed(), 0.5f, 1e-4f);
    Host::RunFrames(6);
    EXPECT_EQ(v, 10.0f);
    EXPECT_FALSE(t->IsActive());  // auto-killed at completion
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, DefaultEaseIsOutQuadAndCurvesEaseToo) {
    float a = 0.0f;
    float b = 0.0f;
    Value(a, 1.0f, 1.0f);
    Value(b, 1.0f, 1.0f).get()->SetEase(AnimationCurve::Linear(0, 0, 1, 2));
    Host::RunFrames(5);
    // OutQuad at half time gives 1 - (1 - 0.5)^2 = 0.75. A curve replaces that formula, and its
    // value is used as the progress: 2 * 0.5 = 1.
    EXPECT_NEAR(a, 0.75f, 1e-4f);
    EXPECT_NEAR(b, 1.0f, 1e-4f);  // the curve doubles the progress
}

TEST_F(TweenTest, DelayTakesTheStartValueWhenTheTweenBegins) {
    float v = 0.0f;
    bool started = false;
    auto t = Value(v, 10.0f, 1.0f);
    t->SetEase(Ease::Linear).SetDelay(0.5f).OnStart([&] { started = true; });
    Host::RunFrames(3);
    v = 5.0f;  // moved by someone else during the delay
    EXPECT_FALSE(started);
    Host::RunFrames(2);  // 0.5 s: the delay is over, the tween starts at 5
    EXPECT_TRUE(started);
    EXPECT_NEAR(v, 5.0f, 1e-4f);
    Host::RunFrames(5);
    // Half of the way from 5 to 10 is 7.5. A start value of 0, read when the tween was made, would
    // give 5 here.
    EXPECT_NEAR(v, 7.5f, 1e-4f);
}

TEST_F(TweenTest, PauseAndPlay) {
    float v = 0.0f;
    auto t = Value(v, 1.0f, 1.0f);
    t->SetEase(Ease::Linear).Pause();
    // Paused frames do not count towards the tween's time: three more frames after Play give 0.3,
    // not 0.6.
    Host::RunFrames(3);
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(t->IsPlaying());
    t->Play();
    Host::RunFrames(3);
    EXPECT_NEAR(v, 0.3f, 1e-4f);
    t->Pause();
    Host::RunFrames(3);
    EXPECT_NEAR(v, 0.3f, 1e-4f);
}

TEST_F(TweenTest, ScaledAndUnscaledTime) {
    float scaled = 0.0f;
    float unscaled = 0.0f;
    Value(scaled, 1.0f, 1.0f).get()->SetEase(Ease::Linear);
    // SetUpdate(true) puts the tween on unscaled time, so it ignores the time scale.
    Value(unscaled, 1.0f, 1.0f).get()->SetEase(Ease::Linear).SetUpdate(true);
    Host::RunFrames(1);
    Time::SetTimeScale(0.5f);
    Host::RunFrames(2);
    // One frame at full speed and two at half speed make 0.1 + 2 * 0.05 = 0.2 of scaled time,
    // against 0.3 unscaled. At scale 0 the first stands still while the other goes on to 0.5.
    EXPECT_NEAR(scaled, 0.2f, 1e-4f);
    EXPECT_NEAR(unscaled, 0.3f, 1e-4f);
    Time::SetTimeScale(0.0f);
    Host::RunFrames(2);
    EXPECT_NEAR(scaled, 0.2f, 1e-4f);
    EXPECT_NEAR(unscaled, 0.5f, 1e-4f);
    Time::SetTimeScale(1.0f);
}

// One jump into a looping tween from 0 to 1 that lasts 1 s per loop. position counts from the
// start of the first loop and elapsedInLoop from the start of the current one; loops of -1 means
// endless.
struct GotoCase {
    const char* name;
    int loops;
    LoopType type;
    float position;
    float value;
    int completedLoops;
    float elapsedInLoop;
};

TEST_F(TweenTest, GotoAcrossLoops) {
    // With yoyo, loops of odd index run backwards: 1.25 is 0.25 into loop 1, so the value is 1 -
    // 0.25 = 0.75, while the time within the loop still reads 0.25. A position past the end is
    // held at the end: 9 becomes 2, with both loops counted and the last one read as full, 1.0
    // rather than 0.
    const GotoCase cases[] = {
        {"restart, second loop", 3, LoopType::Restart, 1.25f, 0.25f, 1, 0.25f},
        {"yoyo, on the way back", 3, LoopType::Yoyo, 1.25f, 0.75f, 1, 0.25f},
        {"yoyo, third loop", 3, LoopType::Yoyo, 2.5f, 0.5f, 2, 0.5f},
        {"endless restart", -1, LoopType::Restart, 7.5f, 0.5f, 7, 0.5f},
        {"endless yoyo", -1, LoopType::Yoyo, 7.25f, 0.75f, 7, 0.25f},
        {"past the end", 2, LoopType::Restart, 9.0f, 1.0f, 2, 1.0f},
    };
    for (const GotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        float v = -1.0f;
        bool completed = false;
        auto t = Value(v, 1.0f, 1.0f);
        // Without auto-kill the tween stays around after the row that runs past its end, so its
        // state can still be read.
        t->SetEase(Ease::Linear).SetLoops(c.loops, c.type).SetAutoKill(false);
        t->OnComplete([&] { completed = true; });
        t->Pause();
        // Changed after the tween is made but before the first Goto, which is where the start
        // value is read. Starting from -1, the first row would give -0.5 instead of 0.25.
        v = 0.0f;
        t->Goto(c.position);
        EXPECT_NEAR(v, c.value, 1e-4f);
        EXPECT_EQ(t->CompletedLoops(), c.completedLoops);
        // Elapsed(true) counts across loops and stops at the full duration; for endless tweens
        // that duration has to lie beyond the position.
        EXPECT_NEAR(t->Elapsed(true), std::min(c.position, t->Duration(true)), 1e-4f);
        EXPECT_NEAR(t->Elapsed(false), c.elapsedInLoop, 1e-4f);
        EXPECT_EQ(completed, c.position >= t->Duration(true));
        // Auto-kill is off, so the tween must be ended by hand before the locals it refers to go
        // out of scope.
        t->Kill();
    }
}

TEST_F(TweenTest, LoopsRunTheirStepCallbacksAndElapsedCountsAcross) {
    float v = 0.0f;
    int steps = 0;
    int completes = 0;
    auto t = Value(v, 1.0f, 0.5f);
    t->SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo);
    t->OnStepComplete([&] { ++steps; }).OnComplete([&] { ++completes; });
    Host::RunFrames(7);  // 0.7 s: on the way back
    // 0.7 s is 0.2 s into the second loop of 0.5 s, a progress of 0.4 on the way back: 1 - 0.4 =
    // 0.6.
    EXPECT_NEAR(v, 0.6f, 1e-4f);
    EXPECT_EQ(steps, 1);
    EXPECT_NEAR(t->Elapsed(), 0.7f, 1e-4f);
    Host::RunFrames(3);
    EXPECT_EQ(v, 0.0f);
    // The last loop reports its step as well as the completion, so two loops give two steps and
    // one complete.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(completes, 1);
}

TEST_F(TweenTest, KillWithAndWithoutCompletion) {
    struct Case {
        bool complete;
        float value;
        std::vector<std::string> calls;
    };
    // A plain kill leaves the value where it was, 0.3 after three frames. Kill(true) first jumps
    // to the end and reports completion, then the kill, in that order.
    const Case cases[] = {{false, 0.3f, {"kill"}}, {true, 1.0f, {"complete", "kill"}}};
    for (const Case& c : cases) {
        float v = 0.0f;
        std::vector<std::string> calls;
        auto t = Value(v, 1.0f, 1.0f);
        t->SetEase(Ease::Linear);
        t->OnComplete([&] { calls.push_back("complete"); }).OnKill([&] {
            calls.push_back("kill");
        });
        Host::RunFrames(3);
        t->Kill(c.complete);
        EXPECT_NEAR(v, c.value, 1e-4f);
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(t->IsActive());
        t->Kill(true);  // a second kill does nothing
        Host::RunFrames(3);
        EXPECT_NEAR(v, c.value, 1e-4f);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(TweenTest, CompleteOfAnEndlessTweenEndsTheCurrentLoop) {
    float v = 0.0f;
    bool completed = false;
    auto t = Value(v, 1.0f, 1.0f);
    t->SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo).OnComplete([&] { completed = true; });
    Host::RunFrames(13);  // second loop, going back
    // An endless tween has no final end, so completing it finishes the loop it is in. At 1.3 s
    // that is a backward yoyo loop, which ends at the start value 0.
    t->Complete();
    EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, SequenceTimeline) {
    // a: 0 -> 1 over [0, 1]; b joins a over [0, 0.5]; an interval to 1.5; a
    // callback at 1.5; c inserted over [0.2, 0.6]; d over [1.5, 2.5].
    float a = 0, b = 0, c = 0, d = 0;
    std::vector<std::string> calls;
    auto seq = Tweens::NewSequence();
    // Append places a child at the current end, Join at the start of the child appended last. The
    // interval moves the end from 1.0 to 1.5.
    seq->Append(Value(a, 1, 1.0f)).Join(Value(b, 1, 0.5f)).AppendInterval(0.5f);
    // Records d to show the order: d is appended at the same time, 1.5, and must still be 0 when
    // the callback runs.
    seq->AppendCallback([&] { calls.push_back("callback at " + std::to_string(d)); });
    // Insert takes an absolute time. This child ends at 0.6, before the current end, so the next
    // Append still lands at 1.5.
    seq->Insert(0.2f, Value(c, 1, 0.4f));
    seq->Append(Value(d, 1, 1.0f));
    seq->OnComplete([&] { calls.push_back("complete"); }).OnKill([&] { calls.push_back("kill"); });
    EXPECT_NEAR(seq->Duration(), 2.5f, 1e-5f);
    EXPECT_EQ(Tweens::ActiveCount(), 1);  // the children are driven by the sequence

    // Frames add up from row to row: 1, 3, 6, 11, 16, 25. In the second row c has run 0.1 s of its
    // 0.4 s, so 1 - 0.75^2 = 0.4375.
    struct Row {
        int frames;  // run before checking
        float a, b, c, d;
    };
    // The children keep the default ease OutQuad: 1 - (1 - p)^2.
    const Row rows[] = {
        {1, 0.19f, 0.36f, 0.0f, 0.0f},     // 0.1
        {2, 0.51f, 0.84f, 0.4375f, 0.0f},  // 0.3
        {3, 0.84f, 1.0f, 1.0f, 0.0f},      // 0.6
        {5, 1.0f, 1.0f, 1.0f, 0.0f},       // 1.1: inside the interval
        {5, 1.0f, 1.0f, 1.0f, 0.19f},      // 1.6
        {9, 1.0f, 1.0f, 1.0f, 1.0f},       // 2.5
    };
    for (const Row& r : rows) {
        Host::RunFrames(r.frames);
        EXPECT_NEAR(a, r.a, 1e-4f);
        EXPECT_NEAR(b, r.b, 1e-4f);
        EXPECT_NEAR(c, r.c, 1e-4f);
        EXPECT_NEAR(d, r.d, 1e-4f);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"callback at 0.000000", "complete", "kill"}));
    EXPECT_FALSE(seq->IsActive());
}

TEST_F(TweenTest, SequenceLoopsReplayChildrenAndCallbacks) {
    float v = 0.0f;
    int callbacks = 0;
    auto seq = Tweens::NewSequence();
    auto up = Value(v, 1.0f, 0.5f);
    up->SetEase(Ease::Linear);
    seq->Append(up).AppendCallback([&] { ++callbacks; });
    seq->SetLoops(3, LoopType::Restart);
    Host::RunFrames(7);  // 0.7 s: second loop at 0.2
    // The second loop starts the child from 0 again: 0.2 s of 0.5 s gives 0.4. The callback at the
    // end of the loop has run once so far and must run once per loop.
    EXPECT_NEAR(v, 0.4f, 1e-4f);
    EXPECT_EQ(callbacks, 1);
    Host::RunFrames(8);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(callbacks, 3);
    EXPECT_FALSE(seq->IsActive());
}

TEST_F(TweenTest, EndlessPulseJumpsIntoPhase) {
    // Two scale pulses, the second made later and sent to the first one's elapsed time.
    GameObject* first = GameObject::Create("First");
    GameObject* second = GameObject::Create("Second");
    // One pulse lasts 1 s, half of it growing and half shrinking, and repeats without end.
    auto pulse = [](Transform& t) {
        auto seq = Tweens::NewSequence();
        seq->Append(DOScale(t, 1.15f, 0.5f)).Append(DOScale(t, 1.0f, 0.5f));
        seq->SetLoops(-1, LoopType::Restart);
        return seq;
    };
    auto a = pulse(*first->transform());
    Host::RunFrames(13);
    auto b = pulse(*second->transform());
    // After 13 frames the first pulse is 0.3 s into its second loop. Goto takes the time across
    // loops and applies the scale at once, so the two objects match before another frame runs.
    b->Goto(a->Elapsed());
    EXPECT_NEAR(b->Elapsed(), 1.3f, 1e-4f);
    ExpectNear(second->transform()->LocalScale(), first->transform()->LocalScale());
    Host::RunFrames(1);  // b moves from the next frame on, as does a
    // Five frames later both are at 1.8 s, in the shrinking half; they stay equal only if Goto
    // left the second clock exactly in step.
    Host::RunFrames(4);
    ExpectNear(second->transform()->LocalScale(), first->transform()->LocalScale());
}

TEST_F(TweenTest, DestroyedTargetKillsTheTweenUnstepped) {
    GameObject* object = GameObject::Create("Tile");
    int kills = 0;
    bool completed = false;
    auto t = DOMove(*object->transform(), {10, 0, 0}, 1.0f);
    t->OnKill([&] { ++kills; }).OnComplete([&] { completed = true; });
    Host::RunFrames(2);
    Object::Destroy(object);
    Host::RunFrames(3);
    EXPECT_FALSE(t->IsActive());
    // The kill callback still runs when the target disappears, but completion is not reported,
    // since the end was not reached.
    EXPECT_EQ(kills, 1);
    EXPECT_FALSE(completed);

    // A sequence with a child whose object goes away is killed whole.
    GameObject* coin = GameObject::Create("Coin");
    GameObject* other = GameObject::Create("Other");
    auto seq = Tweens::NewSequence();
    seq->Append(DOLocalMove(*other->transform(), {1, 0, 0}, 0.5f))
        .Append(DOLocalMove(*coin->transform(), {1, 0, 0}, 0.5f));
    Host::RunFrames(2);
    // At 0.2 s the coin's own move, due at 0.5, has not begun; losing its object still ends the
    // whole sequence, including the move in progress.
    Object::Destroy(coin);
    Host::RunFrames(2);
    EXPECT_FALSE(seq->IsActive());

    // A tween made for an object already destroyed never moves.
    GameObject* gone = GameObject::Create("Gone");
    Transform* goneTransform = gone->transform();
    Object::DestroyImmediate(gone);
    auto late = DOScale(*goneTransform, 2.0f, 1.0f);
    Host::RunFrames(1);
    EXPECT_FALSE(late->IsActive());
}

TEST_F(TweenTest, TransformTweens) {
    GameObject* parent = GameObject::Create("Parent");
    parent->transform()->SetPosition({0, 0, 10});
    GameObject* object = GameObject::Create("Object", parent->transform());
    Transform& t = *object->transform();

    DOMove(t, {4, 0, 10}, 1.0f)->SetEase(Ease::Linear);
    Host::RunFrames(5);
    // DOMove works in world space. Halfway to x 4 the world position is (2, 0, 10), and below a
    // parent at z 10 that is (2, 0, 0) locally.
    ExpectNear(t.Position(), {2, 0, 10});
    ExpectNear(t.LocalPosition(), {2, 0, 0});
    Host::RunFrames(6);
    ExpectNear(t.Position(), {4, 0, 10});

    // Two tweens on one transform run side by side because they write different properties.
    DOLocalMove(t, {0, 3, 0}, 0.5f)->SetEase(Ease::Linear);
    DOScale(t, 2.0f, 0.5f)->SetEase(Ease::Linear);
    Host::RunFrames(6);
    ExpectNear(t.LocalPosition(), {0, 3, 0});
    ExpectNear(t.LocalScale(), {2, 2, 2});

    // From 350 to 10 degrees about y the short way passes 0.
    t.SetLocalEulerAngles({0, 350, 0});
    DOLocalRotate(t, {0, 10, 0}, 1.0f)->SetEase(Ease::Linear);
    Host::RunFrames(5);
    glm::vec3 forward = t.LocalRotation() * glm::vec3(0, 0, 1);
    // Halfway along the short arc the object faces +z; the long way round would have it facing -z
    // here.
    ExpectNear(forward, {0, 0, 1}, 1e-3f);
    Host::RunFrames(6);
    ExpectNear(t.LocalEulerAngles(), {0, 10, 0}, 1e-2f);
}

TEST_F(TweenTest, LocalPathPassesItsWaypoints) {
    GameObject* object = GameObject::Create("Coin");
    Transform& t = *object->transform();
    t.SetLocalPosition({0, 0, 0});
    std::vector<glm::vec3> seen;
    auto path = DOLocalPath(t, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2.0f, 10);
    path->SetEase(Ease::Linear).OnUpdate([&] { seen.push_back(t.LocalPosition()); });
    Host::RunFrames(25);
    // OnUpdate runs once per step and not after the end, so 2 s make 20 calls although 25 frames
    // pass. Index 9 is therefore the position at 1.0 s, halfway.
    ASSERT_EQ(seen.size(), 20u);
    ExpectNear(seen.back(), {0, 1, 0});
    // The path is mirror-symmetric, so half its length is the middle of the
    // second segment: 0.5 (2 P1 + (P2 - P0) / 2 + (2 P0 - 5 P1 + 4 P2 - P3) / 4
    // + (3 P1 - P0 - 3 P2 + P3) / 8) = (1.125, 0.5, 0), bulging past the chord.
    ExpectNear(seen[9], {1.125f, 0.5f, 0.0f}, 1e-3f);
    // A single waypoint is a straight flight.
    auto straight = DOLocalPath(t, {{0, 5, 0}}, 1.0f, 10);
    straight->SetEase(Ease::Linear);
    Host::RunFrames(5);
    // The flight starts where the first path ended, at y 1; half of the way to 5 is 3.
    ExpectNear(t.LocalPosition(), {0, 3, 0}, 1e-3f);
}

TEST_F(TweenTest, CounterWritesEachWholeNumberAndEndsOnTheTarget) {
    std::vector<int> written;
    auto counter = Tweens::Counter(300, 500, 1.0f, [&](int v) { written.push_back(v); });
    counter->SetDelay(0.5f);
    Host::RunFrames(5);
    // At 0.5 s the delay has just run out, so either nothing was written yet or only the start
    // value.
    EXPECT_TRUE(written.empty() || written.back() == 300);
    Host::RunFrames(11);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), 500);
    // The numbers may repeat but not step back, and more than five writes show that it counted
    // instead of jumping.
    for (size_t i = 1; i < written.size(); ++i) EXPECT_LE(written[i - 1], written[i]);
    EXPECT_GT(written.size(), 5u);
}

TEST_F(TweenTest, TextTypesCharactersAndKeepsMarkupWhole) {
    std::string shown;
    auto text = Tweens::Text(
        "", [&](const std::string& s) { shown = s; }, "a<b>世界</b>c", 1.0f, true);
    text->SetEase(Ease::Linear);
    // Tags take no typing time, and each of the two multi-byte characters counts as one. Once an
    // opening tag is shown its closing tag comes along, so the markup stays balanced halfway
    // through.
    Host::RunFrames(4);  // 0.4 of 4 characters: 2 (rounded 1.6)
    EXPECT_EQ(shown, "a<b>世</b>");
    Host::RunFrames(2);  // 0.6: 2.4 -> 2
    EXPECT_EQ(shown, "a<b>世</b>");
    Host::RunFrames(2);  // 0.8: 3.2 -> 3
    EXPECT_EQ(shown, "a<b>世界</b>");
    Host::RunFrames(2);
    EXPECT_EQ(shown, "a<b>世界</b>c");
    // Without rich text the tags are plain characters; old text is replaced as typing goes.
    auto plain = Tweens::Text(
        "xyzw", [&](const std::string& s) { shown = s; }, "<i>", 1.0f, false);
    plain->SetEase(Ease::Linear);
    Host::RunFrames(4);  // 0.4 of 3: 1
    // The new text overwrites from the front: one character of it, followed by the old text from
    // its second character on.
    EXPECT_EQ(shown, "<yzw");
}

TEST_F(TweenTest, KillAllAndASequenceThatRefusesLateChildren) {
    float v = 0.0f;
    Value(v, 1.0f, 1.0f);
    auto seq = Tweens::NewSequence();
    seq->AppendInterval(1.0f);
    // Running a frame starts the sequence, and after that it takes no more children.
    Host::RunFrames(1);
    float w = 0.0f;
    auto late = Value(w, 1.0f, 1.0f);
    seq->Append(late);  // the sequence has started: refused
    EXPECT_FALSE(late->IsNested());
    // The refused tween remains an independent one, so three are killed: the first value, the
    // sequence and late. Had it been taken in, the count would be 2.
    EXPECT_EQ(Tweens::KillAll(), 3);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
}  // namespace Kinet

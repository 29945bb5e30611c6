/*
 * Runs the effect manager on a simulated host with 10 ms frames and checks which effect it hands
 * out, when the effect ends and where it goes afterwards. An effect is cloned from a template or
 * taken from a pool, then comes back through its stopped particles, a timer, a flight sequence or
 * an explicit release. The tests count frames to tell these ends apart, so expected frame numbers
 * follow from the times set in the fixture. The fixture's profile is shared with the manager and
 * is changed before the manager wakes when a test needs wake-up checks to see it. Destroyed
 * objects go away at the end of a frame, which is why many checks first run one more.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/app/audio_manager.h"
#include "game/app/c4vfx_shader_helper.h"
#include "game/app/effect_manager.h"
#include "kinet/assets.h"
#include "kinet/camera.h"
#include "kinet/canvas.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/particle_system.h"
#include "kinet/random.h"
#include "kinet/renderer.h"
#include "kinet/time.h"
#include "kinet/tween.h"

namespace {

using Kinet::Host;
using Type = EffectManager::EffectType;

// Effects on a host whose frames are 10 ms, with a manager made in code: templates carry one
// particle system that emits for 0.1 s and whose particles live 0.4 s.
class Effects : public Kinet::HostFixture {
protected:
    // The frame length has to be set before the base SetUp starts the host with these options. Ten
    // milliseconds per frame makes one second 100 frames, the conversion used throughout the
    // tests.
    void SetUp() override {
        options_.fixedDeltaTime = 0.01;
        Kinet::HostFixture::SetUp();
        EffectManager::RegisterTypes();
        profile_ = std::make_shared<EffectProfile>();
        // Three thresholds make four stages: below 5 is stage 0, from 5 stage 1, from 10 stage 2
        // and from 20 stage 3. The two lists that follow have fewer entries than that, so higher
        // stages use the last entry.
        profile_->ComboShift = {5, 10, 20};
        profile_->TileDieoutVelocity = {Kinet::Ease::InQuad, Kinet::Ease::InCubic};
        profile_->TileDieoutTime = {0.5f, 0.4f};
        // The first coin arrives after the explosion, the stay and the flight: 0.05 + 0.05 + 0.5 =
        // 0.6 s, or 60 frames. Changing one of these three changes each expected 0.6 below.
        profile_->CoinExplodeTime = 0.05f;
        profile_->CoinExplodeStayTime = 0.05f;
        profile_->CoinFlyTime = 0.5f;
        profile_->CoinDelayTime = 0.05f;
        profile_->CoinGroupDelayTime = 0.01f;
        profile_->CoinFlyVelocity = Kinet::Ease::Linear;
        profile_->RocketVelocityCurve = Kinet::AnimationCurve::Constant(0.0f, 1000.0f, 45.0f);
        templates_ = Kinet::GameObject::Create("Templates");
        // The templates hang under an inactive parent, so they do not play or count as active
        // objects in a scene search, while each keeps its own active flag set.
        templates_->SetActive(false);
    }
    void TearDown() override {
        // The time scale is global and one test halves it, so it is put back here for the tests
        // that follow.
        Kinet::Time::SetTimeScale(1.0f);
        Kinet::HostFixture::TearDown();
    }

    // Without looping, the last particle is gone after 0.1 + 0.4 = 0.5 s and the system stops. A
    // looping system does not stop by itself, so its effect needs a timer, a sequence or a caller
    // to end it.
    Kinet::Template Make(const std::string& name, bool loop = false) {
        auto* object = Kinet::GameObject::Create(name, templates_->transform());
        auto* system = object->AddComponent<Kinet::ParticleSystem>();
        system->main().duration = 0.1f;
        system->main().startLifetime = 0.4f;
        system->main().loop = loop;
        Kinet::Template t;
        t.object = object;
        return t;
    }
    std::vector<Kinet::Template> List(const std::string& name, int count, bool loop = false) {
        std::vector<Kinet::Template> list;
        for (int i = 0; i < count; ++i) list.push_back(Make(name + std::to_string(i), loop));
        return list;
    }
    // The manager as its asset would make it: fields set before it wakes.
    EffectManager& Manager(int clicks = 3, int trails = 3, int screens = 2) {
        auto* object = Kinet::GameObject::Create("EffectManager");
        // A component added to an inactive object does not wake yet. This leaves room to fill in
        // the profile and the templates, which the manager checks when it wakes at the SetActive
        // call below.
        object->SetActive(false);
        auto* manager = object->AddComponent<EffectManager>();
        manager->EffectProfile = profile_;
        manager->Templates.ClickEffects = List("Click", clicks);
        manager->Templates.TrailEffects = List("Trail", trails, true);
        manager->Templates.ComboScreenEffects = List("Screen", screens, true);
        manager->Templates.FlyCoin = Make("FlyCoin", true);
        manager->Templates.FlyCoinEffect1 = Make("FlyCoinEffect1");
        manager->Templates.FlyCoinEffect2 = Make("FlyCoinEffect2");
        manager->Templates.Rocket = Make("Rocket", true);
        manager->Templates.RocketEffect = Make("RocketEffect");
        manager->Templates.BuildObject = Make("BuildObject");
        object->SetActive(true);
        return *manager;
    }
    template <typename F>
    int FramesUntil(F fired, int limit = 20000) {
        // The condition is tested after each frame, so a condition that already holds gives 1, not
        // 0. Reaching the limit gives -1, which no expected frame count can match.
        for (int frame = 1; frame <= limit; ++frame) {
            Host::RunFrames(1);
            if (fired()) return frame;
        }
        return -1;
    }

    // The manager holds this same object, not a copy, so a test can alter the profile through this
    // pointer. Changes meant for the wake-up checks must come before Manager().
    std::shared_ptr<EffectProfile> profile_;
    Kinet::GameObject* templates_ = nullptr;
};

// An absent effect becomes an empty optional, which keeps it apart from an effect whose ID is 0.
std::optional<int> IdOf(ParticleEffect* effect) {
    if (effect == nullptr) return std::nullopt;
    return effect->ID;
}

// The click index is the stage capped at the last template, so 25 is stage 3 and uses click 2. The
// trail index is the stage itself and the screen index is the stage less one; both give nothing
// past their lists, and a positive combo at stage 0 has neither. Outside a combo, or at a value of
// zero or less, the default click and trail are used without a screen effect.
TEST_F(Effects, ComboStagesPickTheirTemplates) {
    EffectManager& effects = Manager(3, 3, 2);
    struct Row {
        int value;
        bool inCombo;
        std::optional<int> click, trail, screen;
        float dieoutTime;
        Kinet::Ease dieoutEase;
    };
    const auto none = std::nullopt;
    const Row rows[] = {
        {4, true, 0, none, none, 0.5f, Kinet::Ease::InQuad},
        {5, true, 1, 1, 0, 0.4f, Kinet::Ease::InCubic},
        {12, true, 2, 2, 1, 0.4f, Kinet::Ease::InCubic},
        {25, true, 2, none, none, 0.4f, Kinet::Ease::InCubic},  // stage 3: capped click, no trail, no screen
        {12, false, 0, 0, none, 0.5f, Kinet::Ease::InQuad},
        {0, true, 0, 0, none, 0.5f, Kinet::Ease::InQuad},
        {-3, true, 0, 0, none, 0.5f, Kinet::Ease::InQuad},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("combo " + std::to_string(row.value) + (row.inCombo ? " in combo" : " outside"));
        ParticleEffect* click = effects.GetClickEffect(row.value, row.inCombo);
        ParticleEffect* trail = effects.GetTrailEffect(row.value, row.inCombo);
        ParticleEffect* screen = effects.GetComboScreenEffect(row.value, row.inCombo);
        EXPECT_EQ(IdOf(click), row.click);
        EXPECT_EQ(IdOf(trail), row.trail);
        EXPECT_EQ(IdOf(screen), row.screen);
        EXPECT_EQ(effects.IsDefaultClickEffect(click), row.click == 0);
        EXPECT_FLOAT_EQ(effects.GetTileDieoutTimeByComboState(row.value, row.inCombo), row.dieoutTime);
        EXPECT_EQ(effects.GetTileDieoutVelocityByComboState(row.value, row.inCombo), row.dieoutEase);
        ASSERT_NE(click, nullptr);
        EXPECT_EQ(click->Type, static_cast<int>(Type::Click));
        EXPECT_TRUE(click->gameObject()->ActiveSelf());
        if (trail) {
            EXPECT_EQ(trail->Type, static_cast<int>(Type::Trail));
        }
        if (screen) {
            EXPECT_EQ(screen->CompleteTrigger, ParticleEffect::EffectCompleteTrigger::Time);
        }
        // Releasing after each row lets later rows draw from the pool, so the IDs are checked on
        // reused effects as well as on new ones. The absent effects are passed too, and releasing
        // a null must do nothing.
        for (ParticleEffect* e : {click, trail, screen}) effects.ReleaseEffect(e);
    }
}

TEST_F(Effects, APooledEffectIsReusedOnlyForItsOwnStage) {
    EffectManager& effects = Manager();
    ParticleEffect* stage1 = effects.GetClickEffect(5, true);
    effects.ReleaseEffect(stage1);
    // A released effect is hidden and moved under the manager, so it no longer depends on the
    // object it was shown on.
    EXPECT_FALSE(stage1->gameObject()->ActiveSelf());
    EXPECT_EQ(stage1->transform()->Parent(), effects.transform());
    ParticleEffect* stage0 = effects.GetClickEffect(1, true);
    EXPECT_NE(stage0, stage1);
    // A combo of 6 is still stage 1, so the waiting effect fits. The stage 0 request before it had
    // to leave that effect in the pool and make another.
    EXPECT_EQ(effects.GetClickEffect(6, true), stage1);
}

TEST_F(Effects, AClickEffectIsReleasedWhenItsParticlesStop) {
    EffectManager& effects = Manager();
    Kinet::Ref<ParticleEffect> click(effects.GetClickEffect(0, false));
    EXPECT_EQ(click->CompleteTrigger, ParticleEffect::EffectCompleteTrigger::Complete);
    // The particles need 0.1 s of emission and 0.4 s of life, so the stop notice comes in frame 50
    // and puts the effect back without a timer.
    EXPECT_EQ(FramesUntil([&] { return effects.IdleCount(Type::Click) == 1; }), 50);
    EXPECT_TRUE(click->IsIdle());
}

TEST_F(Effects, TimedEffectsCountScaledTime) {
    struct Row {
        float timeScale;
        int frames;
    };
    EffectManager& effects = Manager();
    // A timed effect lives 2.5 s of scaled time. At full speed that is 250 frames, and at half
    // speed each frame counts 5 ms, which makes 500.
    for (const Row row : {Row{1.0f, 250}, Row{0.5f, 500}}) {
        SCOPED_TRACE(row.timeScale);
        Kinet::Time::SetTimeScale(row.timeScale);
        Kinet::Ref<ParticleEffect> screen(effects.GetComboScreenEffect(12, true));
        ASSERT_TRUE(screen);
        EXPECT_EQ(effects.TimedCount(), 1u);
        EXPECT_EQ(FramesUntil([&] { return screen->IsIdle(); }), row.frames);
        EXPECT_EQ(effects.TimedCount(), 0u);
    }
}

TEST_F(Effects, AnEleventhIdleClickEffectDestroysTheOldest) {
    EffectManager& effects = Manager();
    std::vector<Kinet::Ref<ParticleEffect>> taken;
    // All eleven are taken before one is released, so they are distinct objects. Taking and
    // releasing in turn would reuse a single one and never fill the pool.
    for (int i = 0; i < 11; ++i) taken.emplace_back(effects.GetClickEffect(0, false));
    for (auto& effect : taken) effects.ReleaseEffect(effect);
    EXPECT_EQ(effects.IdleCount(Type::Click), 10u);
    // The surplus effect is destroyed at the end of the frame, so its reference turns empty only
    // after this.
    Host::RunFrames(1);
    EXPECT_FALSE(taken[0]);
    for (int i = 1; i < 11; ++i) EXPECT_TRUE(taken[static_cast<std::size_t>(i)]->IsIdle()) << i;
    // The pool hands them out oldest first.
    EXPECT_EQ(effects.GetClickEffect(0, false), taken[1].Get());
}

TEST_F(Effects, ReleasingTwiceKeepsOnePooledCopy) {
    EffectManager& effects = Manager();
    // By hand twice, and by its stop notice and then its user.
    Kinet::Ref<ParticleEffect> first(effects.GetClickEffect(0, false));
    effects.ReleaseEffect(first);
    first->Release();
    EXPECT_EQ(effects.IdleCount(Type::Click), 1u);
    ParticleEffect* again = effects.GetClickEffect(0, false);
    EXPECT_EQ(again, first.Get());
    // If the double release had pooled the effect twice, this second take would return the object
    // already in use.
    EXPECT_NE(effects.GetClickEffect(0, false), again);

    Kinet::Ref<ParticleEffect> stopped(effects.GetClickEffect(5, true));
    // The limit of 100 frames leaves ample room for the 50 a click effect needs. After it, the
    // release by hand meets an effect that its own stop notice has already pooled.
    FramesUntil([&] { return stopped->IsIdle(); }, 100);
    ASSERT_TRUE(stopped->IsIdle());
    stopped->Release();
    // A stop notice of an idle effect does nothing either.
    stopped->GetComponent<Kinet::ParticleSystem>()->stopped.Raise();
    EXPECT_EQ(effects.GetClickEffect(5, true), stopped.Get());
    EXPECT_NE(effects.GetClickEffect(5, true), stopped.Get());
}

// A timer belongs to one use of an effect, not to the object. The release must cancel it, or it
// would cut short the next use of the same object.
TEST_F(Effects, TheTimerNeverReleasesAnEffectTakenAgain) {
    EffectManager& effects = Manager();
    Kinet::Ref<ParticleEffect> screen(effects.GetComboScreenEffect(5, true));
    Host::RunFrames(100);
    effects.ReleaseEffect(screen);
    EXPECT_EQ(effects.TimedCount(), 0u);
    // The test means something only if the pool returns the same object, hence the hard stop here.
    // The first use has run 1 s, so a leftover timer would end the second after 150 frames instead
    // of 250.
    ASSERT_EQ(effects.GetComboScreenEffect(5, true), screen.Get());
    // 2.5 s after the first take the second use goes on; 2.5 s after its own take it ends.
    EXPECT_EQ(FramesUntil([&] { return screen->IsIdle(); }), 250);
    EXPECT_EQ(effects.IdleCount(Type::ComboScreen), 1u);
}

TEST_F(Effects, EffectsDestroyedWithTheirParentAreDroppedNotPooled) {
    EffectManager& effects = Manager();
    auto* window = Kinet::GameObject::Create("Window");
    Kinet::Ref<ParticleEffect> inUse(effects.GetClickEffect(0, false));
    inUse->SetParent(window->transform());
    Kinet::Ref<ParticleEffect> sameFrame(effects.GetTrailEffect(0, false));
    sameFrame->SetParent(window->transform());
    // The window and its children live on until the end of the frame. The trail is therefore
    // released while it still exists but is already doomed, and pooling it would leave a dead
    // entry behind.
    Kinet::Object::Destroy(window);
    // Released in the frame of the destroy, and after it.
    effects.ReleaseEffect(sameFrame);
    Host::RunFrames(1);
    EXPECT_FALSE(inUse);
    // By now the reference is empty, so this release amounts to passing a null.
    effects.ReleaseEffect(inUse);
    EXPECT_EQ(effects.IdleCount(Type::Click), 0u);
    EXPECT_EQ(effects.IdleCount(Type::Trail), 0u);

    // An idle effect destroyed by hand (a scene unload) is skipped when taking.
    Kinet::Ref<ParticleEffect> idle(effects.GetClickEffect(0, false));
    effects.ReleaseEffect(idle);
    // This effect is already in the pool when it is destroyed, so the manager finds the dead entry
    // when it next takes a click effect and has to pass over it.
    Kinet::Object::Destroy(idle->gameObject());
    Host::RunFrames(1);
    ParticleEffect* fresh = effects.GetClickEffect(0, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(Kinet::IsAlive(fresh));
    EXPECT_TRUE(fresh->gameObject()->ActiveSelf());
}

TEST_F(Effects, ClearingDestroysOnlyIdleEffects) {
    EffectManager& effects = Manager();
    Kinet::Ref<ParticleEffect> idle(effects.GetClickEffect(0, false));
    Kinet::Ref<ParticleEffect> inUse(effects.GetClickEffect(0, false));
    Kinet::Ref<ParticleEffect> timed(effects.GetComboScreenEffect(5, true));
    effects.ReleaseEffect(idle);
    // Clearing affects the pool alone. Effects on show keep running, and the timer of the screen
    // effect stays registered so that it can still end.
    effects.ClearAllEffects();
    Host::RunFrames(1);
    EXPECT_FALSE(idle);
    EXPECT_TRUE(inUse);
    EXPECT_TRUE(timed);
    EXPECT_EQ(effects.TimedCount(), 1u);
}

TEST_F(Effects, ColoursReachEveryParticleSystemInactiveOnesToo) {
    EffectManager& effects = Manager();
    ParticleEffect* trail = effects.GetTrailEffect(0, false);
    auto* child = Kinet::GameObject::Create("Sparks", trail->transform());
    auto* sparks = child->AddComponent<Kinet::ParticleSystem>();
    // A child search skips inactive objects unless told otherwise, so this child shows whether the
    // colours reach those too.
    child->SetActive(false);
    trail->SetColor(Kinet::Color::red());
    trail->SetTrailColor(Kinet::Color(0, 0, 1, 1));
    for (auto* system : {trail->GetComponent<Kinet::ParticleSystem>(), sparks}) {
        EXPECT_EQ(system->main().startColor, Kinet::Color::red());
        EXPECT_EQ(system->trails().colorOverLifetime, Kinet::Color(0, 0, 1, 1));
    }
}

// Coin flights: every frame is 10 ms and every timing value a whole number of frames, so each
// coin's arrival frame tells its group (groups start 5 frames apart, coins of a group 1 apart).
TEST_F(Effects, CoinFlightGroupsEveryCoinOnce) {
    EffectManager& effects = Manager();
    auto* panel = Kinet::GameObject::Create("Panel");
    // The group sizes are random, so several fixed seeds try different splits while each run stays
    // repeatable.
    for (std::uint64_t seed : {1u, 7u, 2026u}) {
        SCOPED_TRACE(seed);
        Kinet::Random::InitState(seed);
        const auto [first, last] = effects.FlyCoins(panel->transform(), {-100, 0, 5}, {300, 400, 5});
        EXPECT_FLOAT_EQ(first, 0.6f);
        std::vector<ParticleEffect*> coins;
        // The panel also receives the start burst as a child. The coins are the effects with ID 0.
        for (auto* effect : panel->GetComponentsInChildren<ParticleEffect>())
            if (effect->ID == 0) coins.push_back(effect);
        ASSERT_EQ(coins.size(), 20u);
        EXPECT_EQ(std::set<ParticleEffect*>(coins.begin(), coins.end()).size(), 20u);
        EXPECT_EQ(effects.FlyingCoinSequences(), 20u);
        // The coins start at the given x and y, but the depth of 5 is dropped and their local z is
        // 0.
        for (auto* coin : coins) EXPECT_EQ(coin->transform()->LocalPosition(), glm::vec3(-100, 0, 0));

        std::map<ParticleEffect*, int> arrived;
        std::map<ParticleEffect*, glm::vec3> lastPosition;
        // 200 frames are enough for the slowest split: ten groups of two start their last coin 9 *
        // 5 + 1 = 46 frames after the first, so it lands near frame 106.
        for (int frame = 1; frame <= 200; ++frame) {
            // The position is taken before each frame, since a landed coin goes back to the pool
            // and its position then says nothing about the flight. The last sample is thus a
            // little short of the target: 400 units in 50 frames is about 8 units a frame, well
            // inside the tolerance of 40.
            for (auto* coin : coins)
                if (!coin->IsIdle()) lastPosition[coin] = coin->transform()->LocalPosition();
            Host::RunFrames(1);
            for (auto* coin : coins)
                if (coin->IsIdle() && !arrived.count(coin)) arrived[coin] = frame;
        }
        ASSERT_EQ(arrived.size(), 20u);
        for (auto* coin : coins) {
            const glm::vec3 at = lastPosition[coin];
            EXPECT_NEAR(at.x, 300.0f, 40.0f);
            EXPECT_NEAR(at.y, 400.0f, 40.0f);
        }
        const int base = std::min_element(arrived.begin(), arrived.end(), [](auto& a, auto& b) {
                             return a.second < b.second;
                         })->second;
        EXPECT_NEAR(base, 60, 2);
        std::map<int, std::vector<int>> groups;  // group -> offsets within it
        // A coin landing 11 frames after the first belongs to group 11 / 5 = 2 with offset 11 % 5
        // = 1. This works because a group has at most four coins, so its offsets stay below 5 and
        // do not reach into the next group.
        for (auto& [coin, frame] : arrived) groups[(frame - base) / 5].push_back((frame - base) % 5);
        int lastFrame = 0;
        for (auto& [coin, frame] : arrived) lastFrame = std::max(lastFrame, frame);
        int counted = 0;
        for (auto& [group, offsets] : groups) {
            std::sort(offsets.begin(), offsets.end());
            const int n = static_cast<int>(offsets.size());
            // Groups take two to four coins, but the last takes what remains and may be left with
            // one.
            const bool lastGroup = group == groups.rbegin()->first;
            EXPECT_GE(n, lastGroup ? 1 : 2) << "group " << group;
            EXPECT_LE(n, 4) << "group " << group;
            // Sorted offsets must run 0, 1, 2 without a gap or a repeat, which means that the
            // coins of a group leave one frame apart.
            for (int k = 0; k < n; ++k) EXPECT_EQ(offsets[static_cast<std::size_t>(k)], k) << "group " << group;
            counted += n;
        }
        EXPECT_EQ(counted, 20);
        // The highest group number plus one equals the number of groups only if no group in
        // between is empty.
        EXPECT_EQ(groups.rbegin()->first + 1, static_cast<int>(groups.size()));
        // The second returned time is the arrival of the last coin plus 0.1 s. With the last coin
        // 46 frames behind the first, it is 0.46 + 0.6 + 0.1 = 1.16 s.
        EXPECT_NEAR(last, (lastFrame - base) * 0.01f + 0.6f + 0.1f, 0.0001f);
        EXPECT_EQ(effects.FlyingCoinSequences(), 0u);
        Host::RunFrames(200);  // the bursts time out
        // One arrival burst per group, one start burst: all back in the coin pool with the coins.
        EXPECT_EQ(effects.IdleCount(Type::Coin), std::min<std::size_t>(30, 20 + groups.size() + 1));
        // The pool is emptied so that the next seed is counted from zero. Leftovers of a run with
        // more groups would raise the idle count of one with fewer.
        effects.ClearCoinEffect();
        Host::RunFrames(1);
    }
}

TEST_F(Effects, StoppingACoinFlightReturnsItsCoinsWithoutArrivals) {
    EffectManager& effects = Manager();
    auto* panel = Kinet::GameObject::Create("Panel");
    effects.FlyCoins(panel->transform(), {0, 0, 0}, {100, 100, 0});
    // After 0.2 s no coin can have landed, since the first needs 0.6 s. A burst found below would
    // therefore come from the stop itself.
    Host::RunFrames(20);
    effects.StopCoinEffect();
    // The start burst shares the coin pool but is still playing, so the count is 20 and not 21.
    EXPECT_EQ(effects.IdleCount(Type::Coin), 20u);
    EXPECT_EQ(effects.FlyingCoinSequences(), 0u);
    std::size_t arrivals = 0;
    // Inactive children are searched too, so a burst that was made and hidden again would still be
    // counted.
    for (auto* effect : panel->GetComponentsInChildren<ParticleEffect>(true)) arrivals += effect->ID == 1;
    EXPECT_EQ(arrivals, 0u);
}

TEST_F(Effects, AWindowClosedMidFlightTakesItsCoinsWithIt) {
    EffectManager& effects = Manager();
    auto* panel = Kinet::GameObject::Create("Panel");
    effects.FlyCoins(panel->transform(), {0, 0, 0}, {100, 100, 0});
    Host::RunFrames(30);
    Kinet::Object::Destroy(panel);
    // The sequences of the destroyed coins have to end without touching them. The 100 frames run
    // past the time when the first coins would have landed.
    Host::RunFrames(100);
    EXPECT_EQ(effects.FlyingCoinSequences(), 0u);
    EXPECT_EQ(effects.IdleCount(Type::Coin), 0u);
    // The next flight makes new coins.
    auto* next = Kinet::GameObject::Create("Next");
    effects.FlyCoins(next->transform(), {0, 0, 0}, {100, 100, 0});
    // The pool is empty after the window took its coins, so 20 coins and one start burst are made
    // anew.
    EXPECT_EQ(next->transform()->ChildCount(), 21);
    EXPECT_EQ(FramesUntil([&] { return effects.IdleCount(Type::Coin) == 20; }, 200) > 0, true);
}

TEST_F(Effects, NoCoinCountFliesNothing) {
    // The manager reports this value when it wakes, so it is set before Manager(), and the message
    // is there before a flight is asked for.
    profile_->FlyCoinCount = 0;
    Kinet::ConsoleCapture console;
    EffectManager& effects = Manager();
    EXPECT_EQ(console.Count("FlyCoinCount is 0: no coin flies"), 1u);
    auto* panel = Kinet::GameObject::Create("Panel");
    const auto [first, last] = effects.FlyCoins(panel->transform(), {0, 0, 0}, {100, 100, 0});
    // The times are those of a single coin, 0.6 s and 0.6 + 0.1 = 0.7 s, so a caller that waits
    // for them still gets usable values when nothing flies.
    EXPECT_FLOAT_EQ(first, 0.6f);
    EXPECT_FLOAT_EQ(last, 0.7f);
    EXPECT_EQ(panel->transform()->ChildCount(), 0);
}

// Screen points reach the coins as local points of the parent rect, through the camera of its
// canvas: none for an overlay, the interface camera for a camera canvas.
TEST_F(Effects, ACoinFlightFromScreenPointsUsesTheCanvasCamera) {
    EffectManager& effects = Manager();
    auto* cameraObject = Kinet::GameObject::Create("UICamera");
    cameraObject->transform()->SetPosition({0, 0, -50});
    auto* camera = cameraObject->AddComponent<Kinet::Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(9.6f);
    for (bool withCamera : {false, true}) {
        SCOPED_TRACE(withCamera ? "camera canvas" : "overlay canvas");
        auto* canvasObject = Kinet::GameObject::Create("Canvas");
        canvasObject->AddComponent<Kinet::RectTransform>();
        auto* canvas = canvasObject->AddComponent<Kinet::Canvas>();
        if (withCamera) {
            canvas->SetRenderMode(Kinet::RenderMode::ScreenSpaceCamera);
            canvas->SetWorldCamera(camera);
            canvas->SetPlaneDistance(10);
        }
        auto* panelObject = Kinet::GameObject::Create("Panel", canvasObject->transform());
        auto* panel = panelObject->AddComponent<Kinet::RectTransform>();
        panel->SetSizeDelta({400, 400});
        panel->SetAnchoredPosition({100, -200});
        // The rectangles must be laid out before a screen point can be turned into a local one.
        Kinet::Canvas::ForceUpdateCanvases();
        // On the overlay canvas the start falls on the panel's own origin, and the end is 960 -
        // 760 = 200 units above it. These are the numbers checked below.
        const glm::vec2 startScreen(640, 760), endScreen(740, 960);
        glm::vec2 start, end;
        // The expected points are worked out here with the canvas's own camera, or none for the
        // overlay, and then compared with where the effects appear.
        ASSERT_TRUE(Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(*panel, startScreen,
                                                                                    withCamera ? camera : nullptr, start));
        ASSERT_TRUE(Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(*panel, endScreen,
                                                                                    withCamera ? camera : nullptr, end));
        if (!withCamera) {
            EXPECT_NEAR(start.x, 0.0f, 1e-3f);
            EXPECT_NEAR(end.y, 200.0f, 1e-3f);
        } else {
            // Read as an overlay, the same point lands elsewhere: the camera matters.
            glm::vec2 asOverlay(0.0f);
            Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(*panel, startScreen, nullptr, asOverlay);
            EXPECT_GT(glm::distance(asOverlay, start), 1.0f);
        }
        const auto [first, last] = effects.PlayCoinEffect(panel, startScreen, endScreen);
        EXPECT_FLOAT_EQ(first, 0.6f);
        EXPECT_GT(last, first);
        std::vector<ParticleEffect*> coins;
        for (auto* effect : panelObject->GetComponentsInChildren<ParticleEffect>())
            if (effect->ID == 0) coins.push_back(effect);
        ASSERT_EQ(coins.size(), 20u);
        for (auto* coin : coins) {
            EXPECT_NEAR(coin->transform()->LocalPosition().x, start.x, 1e-3f);
            EXPECT_NEAR(coin->transform()->LocalPosition().y, start.y, 1e-3f);
        }
        // The first arrival is at 0.6 s, so this runs 60 + 1 = 61 frames, the extra one to be past
        // the landing.
        Host::RunFrames(static_cast<int>(first * 100) + 1);
        // The first coin has landed: an arrival burst at the end point.
        ParticleEffect* arrival = nullptr;
        for (auto* effect : panelObject->GetComponentsInChildren<ParticleEffect>())
            if (effect->ID == 1) arrival = effect;
        ASSERT_NE(arrival, nullptr);
        EXPECT_NEAR(arrival->transform()->LocalPosition().x, end.x, 1e-3f);
        EXPECT_NEAR(arrival->transform()->LocalPosition().y, end.y, 1e-3f);
        // The flight is stopped first, so the coins are back under the manager and do not go down
        // with the canvas. The immediate destroy then leaves no old canvas for the second pass.
        effects.StopCoinEffect();
        Kinet::Object::DestroyImmediate(canvasObject);
    }
}

// The flight time is the squared distance over the curve's speed. The points are 3 apart, so 9 /
// 45 = 0.2 s or 20 frames, and a delay of 0.3 s makes it 50. Speeds under 0.1 count as 0.1, so
// 0.05 gives 9 / 0.1 = 90 s or 9000 frames, not 18000.
TEST_F(Effects, ARocketFliesTheSquaredDistanceOverTheCurvesSpeed) {
    struct Row {
        float speed;   // the curve's value everywhere
        float delay;
        int hitFrame;  // 9 / max(speed, 0.1) s after the delay
    };
    for (const Row row : {Row{45.0f, 0.0f, 20}, Row{45.0f, 0.3f, 50}, Row{0.05f, 0.0f, 9000}}) {
        SCOPED_TRACE(row.speed);
        profile_->RocketVelocityCurve = Kinet::AnimationCurve::Constant(0.0f, 100.0f, row.speed);
        // The previous row's manager goes at once, along with the idle effects kept under it.
        // Otherwise there would be two managers for one shared instance.
        if (auto* old = EffectManager::Instance()) Kinet::Object::DestroyImmediate(old->gameObject());
        EffectManager& effects = Manager();
        int hit = 0, end = 0, frame = 0;
        // The callbacks note the frame in which they run, so frame is raised before each RunFrames
        // call. A value of 0 means that the callback has not run yet.
        effects.PlayRocketEffect({1, 2, 3}, {1, 2, 6}, row.delay, [&] { hit = frame; }, [&] { end = frame; });
        ParticleEffect* rocket = nullptr;
        for (auto* e : Kinet::Object::FindObjectsOfType<ParticleEffect>()) rocket = e->Type == 4 && e->ID == 0 ? e : rocket;
        ASSERT_NE(rocket, nullptr);
        EXPECT_EQ(rocket->transform()->Parent(), nullptr);
        // The target lies straight along z from the start, so the rocket has to face (0, 0, 1).
        EXPECT_NEAR(glm::dot(rocket->transform()->Forward(), glm::vec3(0, 0, 1)), 1.0f, 1e-4f);
        // The limit keeps a rocket that never ends from hanging the test, and is more than twice
        // the 9000 frames of the slowest row.
        while (end == 0 && frame < 20000) {
            ++frame;
            Host::RunFrames(1);
        }
        EXPECT_NEAR(hit, row.hitFrame, 1);
        // The sequence's timeline is kept in float seconds: a frame either way.
        EXPECT_NEAR(end - hit, 80, 1);
        EXPECT_TRUE(rocket->IsIdle());
        ParticleEffect* explosion = nullptr;
        for (auto* e : Kinet::Object::FindObjectsOfType<ParticleEffect>()) explosion = e->ID == 1 ? e : explosion;
        ASSERT_NE(explosion, nullptr);
        EXPECT_EQ(explosion->transform()->Position(), glm::vec3(1, 2, 6));
        // The explosion is timed from the hit, to the frame.
        EXPECT_EQ(FramesUntil([&] { return explosion->IsIdle(); }), 250 - (end - hit));
    }
}

TEST_F(Effects, TheBuildEffectIsGoneAfterOnePointSixSeconds) {
    EffectManager& effects = Manager();
    effects.PlayBuildEffect({1, 2, 3}, {2, 2, 2});
    ParticleEffect* build = nullptr;
    // The build effect is the one active effect in the scene, so whichever the search returns is
    // the right one.
    for (auto* e : Kinet::Object::FindObjectsOfType<ParticleEffect>()) build = e;
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->Type, static_cast<int>(Type::Unknown));
    EXPECT_EQ(build->transform()->LocalPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(build->transform()->LocalScale(), glm::vec3(2, 2, 2));
    Kinet::Ref<ParticleEffect> ref(build);
    // The reference itself turns empty after 1.6 s, or 160 frames: this effect is destroyed and
    // not put in a pool.
    EXPECT_EQ(FramesUntil([&] { return !ref; }), 160);
    EXPECT_EQ(effects.TimedCount(), 0u);
}

TEST_F(Effects, EmptyListsLogOnceAndFallBack) {
    profile_->TileDieoutTime.clear();
    profile_->TileDieoutVelocity.clear();
    Kinet::ConsoleCapture console;
    EffectManager& effects = Manager(0, 3, 2);
    // The manager gathers the empty lists into one error when it wakes, so both names below are
    // found in a single entry.
    EXPECT_EQ(console.CountOf(Kinet::LogType::Error), 1u);
    EXPECT_TRUE(console.Contains("ClickEffects is empty"));
    EXPECT_TRUE(console.Contains("TileDieoutTime is empty"));
    EXPECT_EQ(effects.GetClickEffect(12, true), nullptr);
    EXPECT_EQ(effects.GetTileDieoutVelocityByComboState(12, true), Kinet::Ease::Linear);
    EXPECT_EQ(effects.GetTileDieoutTimeByComboState(12, true), 0.0f);
    // The three calls above used their fallbacks, and the count is unchanged: use does not log the
    // problem again.
    EXPECT_EQ(console.CountOf(Kinet::LogType::Error), 1u);
}

TEST_F(Effects, ReleaseWithoutAManagerDoesNothing) {
    auto* object = Kinet::GameObject::Create("Loose");
    auto* effect = object->AddComponent<ParticleEffect>();
    // No manager exists in this test, so there is no pool to take the effect, and it has to stay
    // active as it was.
    effect->Release();
    EXPECT_TRUE(object->ActiveSelf());
}

TEST_F(Effects, TheShaderHelperFeedsTimeSinceShown) {
    auto* object = Kinet::GameObject::Create("Glow");
    object->SetActive(false);
    auto* renderer = object->AddComponent<Kinet::MeshRenderer>();
    renderer->SetSharedMaterial(std::make_shared<Kinet::Material>("Glow", "VfxTime"));
    auto* helper = object->AddComponent<Orbeline::C4VFXShaderHelper>();
    // The object is hidden for these 30 frames. They must not count, or the value below would be
    // near 0.8 instead of 0.49.
    Host::RunFrames(30);
    object->SetActive(true);
    Host::RunFrames(50);
    ASSERT_TRUE(helper->m_Mat);
    EXPECT_EQ(helper->m_Mat, renderer->GetMaterial());
    // The time starts at 0 in the first frame shown, so 50 frames reach 0.49 s. The tolerance
    // allows one frame either way.
    EXPECT_NEAR(helper->m_Mat->GetFloat("_PastTime"), 0.49f, 0.011f);
    // Shown again from a pool: counted afresh.
    object->SetActive(false);
    Host::RunFrames(10);
    object->SetActive(true);
    Host::RunFrames(10);
    // Ten frames after the second showing give 0.09 s. A count that went on from the first would
    // be above 0.5.
    EXPECT_NEAR(helper->m_Mat->GetFloat("_PastTime"), 0.09f, 0.011f);
}

// The shipped asset builds the manager with every template and the profile's values.
TEST_F(Effects, TheShippedAssetBuildsTheManager) {
    const std::string previous = Kinet::Assets::Root();
    Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR);
    Kinet::ConsoleCapture console;
    EffectManager* effects = EffectManager::CreateInstanceFromResourcePath("Resources/EffectManager");
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(EffectManager::Instance(), effects);
    EXPECT_EQ(console.CountOf(Kinet::LogType::Error), 0u);
    EXPECT_EQ(console.CountOf(Kinet::LogType::Warning), 0u);
    const EffectProfile& p = effects->Profile();
    EXPECT_TRUE(p.Problems().empty());
    EXPECT_EQ(p.ComboSound.size(), 5u);
    // Each combo sound has to be among the preloaded names, so an asset that names a sound missing
    // from that list fails here with the name in the message.
    for (const auto& name : p.ComboSound) {
        const auto& names = AudioManager::PreloadNames();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    EXPECT_GE(p.ComboShift.size(), 1u);
    // The thresholds split the combos into one more stage than there are thresholds, and the
    // shipped profile gives each stage its own time.
    EXPECT_EQ(p.TileDieoutTime.size(), p.ComboShift.size() + 1);
    for (const auto* t : {&p.FlyCoin, &p.FlyCoinEffect1, &p.FlyCoinEffect2, &p.Rocket, &p.RocketEffect, &p.BuildObject})
        EXPECT_TRUE(t->IsSet());
    // The last threshold is the lowest combo of the highest stage, so this asks the shipped lists
    // for their top entries.
    const int top = p.ComboShift.back();
    ParticleEffect* click = effects->GetClickEffect(top, true);
    ParticleEffect* screen = effects->GetComboScreenEffect(top, true);
    ASSERT_NE(click, nullptr);
    ASSERT_NE(screen, nullptr);
    auto* helper = screen->GetComponent<Orbeline::C4VFXShaderHelper>();
    ASSERT_NE(helper, nullptr);
    // Twenty frames are about 0.2 s, enough for the shader time to pass the 0.1 checked below.
    Host::RunFrames(20);
    ASSERT_TRUE(helper->m_Mat);
    EXPECT_GT(helper->m_Mat->GetFloat("_PastTime"), 0.1f);
    // A shipped click effect has to stop by itself within 2 s. A looping one would give -1 here
    // and stay out of the pool.
    EXPECT_TRUE(FramesUntil([&] { return click->IsIdle(); }, 200) > 0);
    Kinet::Assets::SetRoot(previous);
}

}  // namespace

/*
 * Drives animators and clips frame by frame and checks what they did, largely through the shared
 * Journal. BeforeBoot fills the temporary asset folder with clips, a controller and a prefab; a
 * test then takes an Animator from MakeCurtain or builds its own object. Calls such as SetBool and
 * Play are made between Host::RunFrames calls, and the Probe behaviour logs the resulting enters
 * and exits with their frame number. An expected journal therefore fixes both the order and the
 * timing of state changes, counted from frame 1 of each test.
 */
#include <gtest/gtest.h>

#include "kinet/console.h"
#include "kinet/renderer.h"
#include "kinet/time.h"
#include "scene_test_util.h"

namespace SceneTest {
namespace {

// Controllers attach this behaviour by its registered name "Probe". Each entry holds the full
// state path and the frame, as in "exit Base Layer.In 4".
struct Probe : StateMachineBehaviour {
    static std::string Frame() { return " " + std::to_string(Time::frameCount()); }
    void OnStateEnter(Animator&, const AnimatorStateInfo& info, int) override {
        Journal().push_back("enter " + info.fullPath + Frame());
    }
    void OnStateExit(Animator& animator, const AnimatorStateInfo& info, int) override {
        // Logged before the Destroy below, so the exit that closes the object is itself in the
        // journal.
        Journal().push_back("exit " + info.fullPath + Frame());
        // The curtain closes its window when it leaves its out state.
        if (info.IsName("Out") && closeOnOut) Object::Destroy(animator.gameObject());
    }
    // Static because the controller creates the Probe objects and a test has no pointer to them.
    // The value would carry over between tests, so BeforeBoot sets it back to false.
    static inline bool closeOnOut = false;
};

class AnimationTest : public SceneFixture {
protected:
    // The base call comes first: it creates root_, which Write needs, and empties the journal.
    void BeforeBoot() override {
        SceneFixture::BeforeBoot();
        // BeforeBoot runs for each test, but the name "Probe" needs registering only once per
        // process; the static initializer takes care of that.
        static const bool once = [] {
            StateMachineBehaviours::Register<Probe>("Probe");
            return true;
        }();
        (void)once;
        Probe::closeOnOut = false;
        // The last key lies at 1 s although the clip is 0.5 s long, so a playing clip covers only
        // the first half of the curve. The empty path means the animated object itself.
        Write("Anim/In.anim", R"({"length": 0.5, "curves": [
            {"path": "", "type": "Transform", "property": "localPosition.x", "keys": [[0, 0, 0, 0], [1, 1, 0, 0]]}]})");
        // Two curves on the child Panel: active falls from 1 to 0 at 0.1 s, and green rises evenly
        // from 0 to 1 over the 0.25 s.
        Write("Anim/Out.anim", R"({"length": 0.25, "curves": [
            {"path": "Panel", "type": "GameObject", "property": "active", "keys": [[0, 1], [0.1, 0]]},
            {"path": "Panel", "type": "SpriteRenderer", "property": "color.g", "keys": [[0, 0], [0.25, 1]]}]})");
        // In leaves only when Unfold is true. Out has no condition and leaves at exitTime 1.0,
        // which is one full run of its clip.
        Write("Anim/Curtain.controller", R"({"layer": "Base Layer", "defaultState": "In",
            "parameters": [{"name": "Unfold", "type": "Bool"}, {"name": "Poke", "type": "Trigger"}],
            "states": [{"name": "In", "clip": "Anim/In.anim", "behaviours": ["Probe"]},
                       {"name": "Out", "clip": "Anim/Out.anim", "behaviours": ["Probe"]}],
            "transitions": [{"from": "In", "to": "Out", "conditions": [{"parameter": "Unfold", "mode": "If"}]},
                            {"from": "Out", "to": "Exit", "exitTime": 1.0}]})");
        // The Animator sits on the root, so the clip path "Panel" finds the child of that name.
        Write("Curtain.prefab", R"({"name": "Curtain",
            "components": [{"type": "Animator", "fields": {"controller": "Anim/Curtain.controller"}}],
            "children": [{"name": "Panel", "components": [{"type": "SpriteRenderer"}]}]})");
    }
    // Checks the load with EXPECT because the fatal ASSERT macros can only be used in functions
    // that return void; callers do their own ASSERT_NE on the pointer where they need it.
    Animator* MakeCurtain() {
        handle_ = Assets::InstantiateAsync("Curtain.prefab");
        EXPECT_EQ(handle_.Status(), AsyncOperationStatus::Succeeded) << handle_.Error();
        return handle_.Result()->GetComponent<Animator>();
    }
    // A member, so that the handle outlives MakeCurtain while the test works with the raw Animator
    // pointer.
    AssetHandle<GameObject*> handle_;
};

TEST_F(AnimationTest, AnUnfoldTransitionLeavesTheOutStateOnTheExpectedFrame) {
    Probe::closeOnOut = true;
    Animator* animator = MakeCurtain();
    ASSERT_NE(animator, nullptr);
    // Taken while the object is alive: the raw pointer could not tell afterwards whether the
    // object is gone, and the Ref can.
    Ref<GameObject> curtain(animator->gameObject());
    Host::RunFrames(3);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"enter Base Layer.In 1"}));
    // A state answers to its short name as well as to its path with the layer in front.
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("In"));
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Base Layer.In"));
    animator->SetBool("Unfold", true);
    // Frame 4 switches; the 0.25 s out clip ends 15 steps of 1/60 s later.
    Host::RunFrames(20);
    // Out is entered on frame 4 and 0.25 s is 15 frames, so it exits on 4 + 15 = 19. The run goes
    // on to frame 23, which would expose any later entry.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"enter Base Layer.In 1", "exit Base Layer.In 4",
                                                   "enter Base Layer.Out 4", "exit Base Layer.Out 19"}));
    // The window closed in the out state's exit: nothing ran on it afterwards.
    EXPECT_FALSE(curtain.IsAlive());
}

TEST_F(AnimationTest, ABehaviourNeverRunsOnADestroyedObject) {
    Animator* animator = MakeCurtain();
    Host::RunFrames(2);
    // The parameter is set right after Destroy, before another frame runs. Thirty frames would be
    // enough for the whole In, Out, Exit sequence, yet the journal must keep just the first enter,
    // without even an exit for the destroyed object.
    Object::Destroy(animator->gameObject());
    animator->SetBool("Unfold", true);
    Host::RunFrames(30);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"enter Base Layer.In 1"}));
}

TEST_F(AnimationTest, PlayZeroRestartsTheCurrentStateAndNamesAndHashesChooseStates) {
    Animator* animator = MakeCurtain();
    Host::RunFrames(10);
    // The frame that enters a state also advances it: 10 frames give 10 steps, so 10 / 60 s over a
    // 0.5 s clip is 0.333.
    EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo().normalizedTime, 10 / 60.0f / 0.5f, 1e-4);
    Journal().clear();
    // Zero stands for the current state. The restart happens in the next frame as a real exit and
    // enter, and that frame also advances one step, which leaves the normalized time at 1 / 30
    // instead of 0.
    animator->Play(0);
    Host::RunFrames(1);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exit Base Layer.In 11", "enter Base Layer.In 11"}));
    EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo().normalizedTime, 1 / 60.0f / 0.5f, 1e-4);

    Journal().clear();
    // Play needs no transition: Unfold is still false here. The hash of the full path selects the
    // state, and HasState below accepts the hash of the short name too.
    animator->Play(Animator::StringToHash("Base Layer.Out"));
    Host::RunFrames(1);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"exit Base Layer.In 12", "enter Base Layer.Out 12"}));
    EXPECT_TRUE(animator->HasState(0, Animator::StringToHash("Out")));
    EXPECT_EQ(animator->GetLayerName(0), "Base Layer");

    // The controller's clips and their lengths; disabling and enabling starts afresh.
    const auto clips = animator->runtimeAnimatorController()->animationClips();
    ASSERT_EQ(clips.size(), 2u);
    // The sum does not depend on the order of the clips, and 0.5, 0.25 and 0.75 are exact in
    // binary, so plain equality works.
    EXPECT_EQ(clips[0]->length + clips[1]->length, 0.75f);
    animator->SetEnabled(false);
    animator->SetEnabled(true);
    // Cleared after the toggle, so only the next frame counts. It must enter the default state In,
    // although Out was current before the animator was disabled.
    Journal().clear();
    Host::RunFrames(1);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"enter Base Layer.In 13"}));
}

TEST_F(AnimationTest, CurvesSampleTheirHandComputedValues) {
    Animator* animator = MakeCurtain();
    GameObject* curtain = animator->gameObject();
    // With the animator off, SampleAnimation alone decides the pose.
    animator->SetEnabled(false);
    auto in = Assets::LoadCached<AnimationClip>("Anim/In.anim");
    // Flat tangents between (0, 0) and (1, 1): 3t² - 2t³.
    in->SampleAnimation(curtain, 0.25f);
    // With t = 0.25 that is 3 * 0.0625 - 2 * 0.015625 = 0.15625. The time is in seconds, not a
    // fraction of the 0.5 s clip length.
    EXPECT_FLOAT_EQ(curtain->transform()->LocalPosition().x, 0.15625f);
    auto out = Assets::LoadCached<AnimationClip>("Anim/Out.anim");
    GameObject* panel = curtain->transform()->Find("Panel")->gameObject();
    // Halfway through the clip green is 0.5. The last active key, at 0.1 s, has passed, and its
    // value 0 holds from there on.
    out->SampleAnimation(curtain, 0.125f);
    EXPECT_FLOAT_EQ(panel->GetComponent<SpriteRenderer>()->GetColor().g, 0.5f);
    EXPECT_FALSE(panel->ActiveSelf());
    // Sampling backwards must work on the now inactive panel and switch it on again.
    out->SampleAnimation(curtain, 0.0f);
    EXPECT_TRUE(panel->ActiveSelf());
}

TEST_F(AnimationTest, ALegacyClipSampledAtZeroGivesTheFirstPoseAndHoldsTheLastOne) {
    // Without a path the curve applies to the object that carries the Animation.
    Write("Anim/Grow.anim", R"({"length": 0.5, "curves": [
        {"type": "Transform", "property": "localScale.x", "keys": [[0, 2], [0.5, 4]]}]})");
    Write("Grow.prefab", R"({"name": "Grow", "components": [{"type": "Animation", "fields": {"clip": "Anim/Grow.anim"}}]})");
    auto handle = Assets::InstantiateAsync("Grow.prefab");
    ASSERT_EQ(handle.Status(), AsyncOperationStatus::Succeeded) << handle.Error();
    GameObject* object = handle.Result();
    auto* animation = object->GetComponent<Animation>();
    // No frame has run yet: instantiating alone starts the clip and applies its first key, 2.
    EXPECT_TRUE(animation->IsPlaying());
    EXPECT_FLOAT_EQ(object->transform()->LocalScale().x, 2.0f);
    // 40 frames are 0.67 s, past the 0.5 s length, so the clip has stopped by itself and the scale
    // stays at the last key.
    Host::RunFrames(40);
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_FLOAT_EQ(object->transform()->LocalScale().x, 4.0f);
    // The clip is played by the name in its address, "Grow" from Anim/Grow.anim. Play applies the
    // first pose at once, without waiting for a frame.
    EXPECT_TRUE(animation->Play("Grow"));
    EXPECT_FLOAT_EQ(object->transform()->LocalScale().x, 2.0f);
    animation->Stop();
    EXPECT_FALSE(animation->IsPlaying());
}

TEST_F(AnimationTest, AnAnimatorWithoutAControllerDoesNothing) {
    GameObject* object = GameObject::Create("Bare");
    auto* animator = object->AddComponent<Animator>();
    ConsoleCapture capture;
    animator->SetBool("Unfold", true);
    animator->Play("In");
    animator->SetTrigger("Poke");
    Host::RunFrames(2);
    // One warning for three calls and two frames together, so a missing controller does not fill
    // the console.
    EXPECT_EQ(capture.CountOf(LogType::Warning), 1u);
    EXPECT_EQ(capture.CountOf(LogType::Error), 0u);
    EXPECT_FALSE(animator->GetBool("Unfold"));
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo().length, 0.0f);
    // A controller set at run time starts its default state.
    animator->SetController(Assets::LoadCached<AnimatorController>("Anim/Curtain.controller"));
    // Two frames have already run, so the default state is entered on frame 3.
    Host::RunFrames(1);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"enter Base Layer.In 3"}));
}

TEST_F(AnimationTest, AControllerWithoutStatesPlaysNothing) {
    GameObject* object = GameObject::Create("Empty");
    auto* animator = object->AddComponent<Animator>();
    // An empty state list has no entry 0, so neither the frames nor the state query may index it;
    // the info comes back with length 0.
    auto controller = std::make_shared<AnimatorController>();  // default state 0, but no states
    animator->SetController(controller);
    Host::RunFrames(2);
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo().length, 0.0f);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(AnimationTest, ATriggerFiresOneTransitionFromAnyStateAndIsUsedUp) {
    // The states have no clips, since only the conditions matter here. No layer is named either,
    // and the journal shows "Base Layer" as the default.
    Write("Anim/Poke.controller", R"({"defaultState": "Idle",
        "parameters": [{"name": "Poke", "type": "Trigger"}, {"name": "Level", "type": "Int", "default": 1}],
        "states": [{"name": "Idle", "behaviours": ["Probe"]}, {"name": "Poked", "behaviours": ["Probe"]},
                   {"name": "High", "behaviours": ["Probe"]}],
        "transitions": [{"from": "Any", "to": "Poked", "conditions": [{"parameter": "Poke", "mode": "If"}]},
                        {"from": "Poked", "to": "High", "conditions": [{"parameter": "Level", "mode": "Greater", "threshold": 2}]}]})");
    GameObject* object = GameObject::Create("Poker");
    auto* animator = object->AddComponent<Animator>();
    animator->SetController(Assets::LoadCached<AnimatorController>("Anim/Poke.controller"));
    Host::RunFrames(1);
    animator->SetTrigger("Poke");
    Host::RunFrames(3);
    // The trigger is used up by the switch on frame 2. Were it still set, the Any transition could
    // enter Poked again on frames 3 and 4. Level is 1, not above 2, so Poked stays current.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"enter Base Layer.Idle 1", "exit Base Layer.Idle 2",
                                                   "enter Base Layer.Poked 2"}));
    EXPECT_EQ(animator->GetInteger("Level"), 1);
    animator->SetInteger("Level", 3);
    Host::RunFrames(1);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo().IsName("High"));
    // A parameter of another type is not touched.
    ConsoleCapture capture;
    // Level exists but is an Int: the Bool setter leaves the 3 in place and reports the name as
    // unknown.
    animator->SetBool("Level", true);
    EXPECT_EQ(animator->GetInteger("Level"), 3);
    EXPECT_TRUE(capture.Contains("no such parameter \"Level\""));
}

// Each row is an asset that must fail to load, with a part of the error it must give. Several rows
// leave out the address in front, so the check searches for the text instead of comparing the
// whole message.
TEST_F(AnimationTest, RefusedClipsAndControllersNameTheirFault) {
    const struct {
        std::string address;
        std::string text;
        std::string message;
    } rows[] = {
        {"A/Field.anim", R"({"length": 1, "curves": [{"type": "Transform", "property": "position.x", "keys": [[0, 0]]}]})",
         "A/Field.anim: curve 0: Transform has no field \"position\""},
        {"A/Kind.anim", R"({"length": 1, "curves": [{"type": "MeshRenderer", "property": "mesh", "keys": [[0, 0]]}]})",
         "A/Kind.anim: curve 0: MeshRenderer.mesh cannot be animated"},
        {"A/Type.anim", R"({"length": 1, "curves": [{"type": "Nope", "property": "x", "keys": [[0, 0]]}]})",
         "unknown component type \"Nope\""},
        {"A/State.controller", R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "B", "exitTime": 1}]})",
         "A/State.controller: transition A -> B: no state \"B\""},
        {"A/Param.controller",
         R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A", "conditions": [{"parameter": "X", "mode": "If"}]}]})",
         "no parameter \"X\""},
        {"A/Behaviour.controller", R"({"states": [{"name": "A", "behaviours": ["Missing"]}]})",
         "A/Behaviour.controller: state A: unknown state behaviour \"Missing\""},
        {"A/Never.controller", R"({"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "A"}]})",
         "a transition needs conditions or an exit time"},
    };
    for (const auto& row : rows) {
        Write(row.address, row.text);
        // The extension picks the asset type to load, since clips and controllers share the table.
        const std::string error = row.address.ends_with(".anim") ? Assets::LoadAsset<AnimationClip>(row.address).Error()
                                                                 : Assets::LoadAsset<AnimatorController>(row.address).Error();
        EXPECT_NE(error.find(row.message), std::string::npos) << row.address << ": " << error;
    }
}

}  // namespace
}  // namespace SceneTest

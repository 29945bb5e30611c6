#pragma once
// Animation: clips (".anim"), controllers (".controller"), the Animator with its state
// behaviours, and the legacy Animation component. Animators and legacy animations step on
// scaled time in the host's animators step (after routines, before LateUpdate).
//
// Clip: {"length": 1.0, "loop": false, "curves": [{"path": "Panel", "type": "Transform",
//        "property": "localPosition.x", "keys": [[0, 0], [1, 2]]}, ...]}
//   A curve drives a registered animatable field (bool, int, float, vectors by channel x/y/z/w,
//   Color by r/g/b/a) of the component at `path` below the animated object ("" for itself), or
//   its active flag ("type": "GameObject", "property": "active").
// Controller: {"layer": "Base Layer", "defaultState": "In",
//   "parameters": [{"name": "Unfold", "type": "Bool", "default": false}],
//   "states": [{"name": "In", "clip": "Anim/In.anim", "speed": 1, "behaviours": ["Name"]}],
//   "transitions": [{"from": "In", "to": "Out", "conditions": [{"parameter": "Unfold", "mode": "If"}]},
//                   {"from": "Out", "to": "Exit", "exitTime": 1.0}]}
//   Parameter types Bool, Trigger, Float, Int; condition modes If, IfNot (bools and triggers),
//   Greater, Less (numbers), Equals, NotEqual (ints); "from": "Any" for any state; "to": "Exit"
//   goes back to the default state. Transitions switch at once (no blending).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/animation_curve.h"
#include "kinet/objects.h"

namespace Kinet {

class Animator;
struct FieldInfo;
struct SerializedType;

class AnimationClip {
public:
    struct Curve {
        std::string path;
        std::string type;
        std::string property;
        AnimationCurve curve;
        const SerializedType* component = nullptr;  // null for the active flag
        const FieldInfo* field = nullptr;
        std::string channel;
    };

    std::string name;
    float length = 0.0f;
    bool loop = false;
    std::vector<Curve> curves;

    // Throws AssetError naming the file and curve.
    static std::shared_ptr<AnimationClip> Load(const std::string& address);
    // Poses `root` and its descendants as the clip has them at `time` seconds.
    void SampleAnimation(GameObject* root, float time) const;
};

using AnimationClipPtr = std::shared_ptr<AnimationClip>;

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorControllerParameter {
    std::string name;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Bool;
    float defaultFloat = 0.0f;
    int defaultInt = 0;
    bool defaultBool = false;
};

struct AnimatorCondition {
    enum class Mode { If, IfNot, Greater, Less, Equals, NotEqual };
    int parameter = 0;
    Mode mode = Mode::If;
    float threshold = 0.0f;
};

struct AnimatorTransition {
    static constexpr int kAny = -2;
    static constexpr int kExit = -1;
    int from = 0;  // a state, or kAny
    int to = 0;    // a state, or kExit
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1.0f;  // normalized
};

struct AnimatorState {
    std::string name;
    AnimationClipPtr clip;
    float speed = 1.0f;
    std::vector<std::string> behaviours;
    int nameHash = 0;
    int fullPathHash = 0;
};

class AnimatorController {
public:
    std::string name;
    std::string layerName = "Base Layer";
    std::vector<AnimatorControllerParameter> parameters;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    int defaultState = 0;

    // Throws AssetError naming the file.
    static std::shared_ptr<AnimatorController> Load(const std::string& address);
    // The clips of every state, once each, in state order.
    std::vector<AnimationClipPtr> animationClips() const;
    int FindState(int hash) const;  // by short or full path hash; -1 when absent
    int FindParameter(std::string_view name) const;
};

using AnimatorControllerPtr = std::shared_ptr<AnimatorController>;

struct AnimatorStateInfo {
    int fullPathHash = 0;
    int shortNameHash = 0;
    float normalizedTime = 0.0f;
    float length = 0.0f;
    float speed = 1.0f;
    bool loop = false;
    std::string fullPath;  // "Layer.State"
    bool IsName(std::string_view name) const;
};

// Attached to a controller's states by type name; one instance per state per animator. Never
// called for an animator whose object is being destroyed.
class StateMachineBehaviour {
public:
    virtual ~StateMachineBehaviour() = default;
    virtual void OnStateEnter(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {
        (void)animator, (void)stateInfo, (void)layerIndex;
    }
    virtual void OnStateUpdate(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {
        (void)animator, (void)stateInfo, (void)layerIndex;
    }
    virtual void OnStateExit(Animator& animator, const AnimatorStateInfo& stateInfo, int layerIndex) {
        (void)animator, (void)stateInfo, (void)layerIndex;
    }
};

class StateMachineBehaviours {
public:
    template <typename T>
    static void Register(std::string name) {
        static_assert(std::is_base_of_v<StateMachineBehaviour, T>, "a state behaviour derives from StateMachineBehaviour");
        Add(std::move(name), [] { return std::static_pointer_cast<StateMachineBehaviour>(std::make_shared<T>()); });
    }
    static bool Has(std::string_view name);
    static std::shared_ptr<StateMachineBehaviour> Create(std::string_view name);

private:
    static void Add(std::string name, std::function<std::shared_ptr<StateMachineBehaviour>()> make);
};

namespace detail {
// A component the animators step drives.
class AnimatedComponent : public Component {
public:
    virtual void StepAnimation(float deltaTime) = 0;

protected:
    void OnEnable() override;
    void OnDisable() override;
    // True once this component's object or an ancestor is being destroyed.
    bool Doomed() const;
};
// Steps every enabled animator and legacy animation by `deltaTime` (the host's animators step
// does this each frame; benchmarks call it directly).
void StepAnimators(float deltaTime);
}  // namespace detail

class Animator final : public detail::AnimatedComponent {
public:
    // The hash Play and the state infos use (never 0: 0 replays the current state).
    static int StringToHash(std::string_view name);

    const AnimatorControllerPtr& runtimeAnimatorController() const { return controller_; }
    // Settable at run time: starts the new controller's default state afresh.
    void SetController(AnimatorControllerPtr controller);
    float speed = 1.0f;

    // By state name, "Layer.State" or hash; hash 0 replays the current state from its start.
    void Play(std::string_view stateName, int layer = -1, float normalizedTime = 0.0f);
    void Play(int stateHash, int layer = -1, float normalizedTime = 0.0f);

    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void SetInteger(std::string_view name, int value);
    int GetInteger(std::string_view name) const;

    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layerIndex = 0) const;
    bool HasState(int layerIndex, int stateHash) const;
    std::string GetLayerName(int layerIndex) const;

    // The first behaviour of type T on any state.
    template <typename T>
    T* GetBehaviour() const {
        for (const auto& list : behaviours_) {
            for (const auto& b : list) {
                if (auto* t = dynamic_cast<T*>(b.get())) return t;
            }
        }
        return nullptr;
    }

    void StepAnimation(float deltaTime) override;

protected:
    void OnEnable() override;

private:
    struct Value {
        float f = 0.0f;
        int i = 0;
        bool b = false;
    };
    void Restart();
    bool Usable(const char* call) const;
    Value* Parameter(std::string_view name, AnimatorControllerParameterType type, const char* call);
    const Value* Parameter(std::string_view name, AnimatorControllerParameterType type) const;
    bool Holds(const AnimatorTransition& transition, float normalized) const;
    void Enter(int state);
    void Exit();
    void Sample();
    AnimatorStateInfo Info(int state) const;

    AnimatorControllerPtr controller_;
    std::vector<Value> values_;
    std::vector<std::vector<std::shared_ptr<StateMachineBehaviour>>> behaviours_;
    int current_ = -1;
    bool entered_ = false;
    int pending_ = -1;  // a state Play asked for, entered at the next step
    float time_ = 0.0f;
    mutable bool warned_ = false;
};

// The legacy animation component: one clip played straight through (or looping).
class Animation final : public detail::AnimatedComponent {
public:
    AnimationClipPtr clip;
    std::vector<AnimationClipPtr> clips;  // others Play(name) may choose
    bool playAutomatically = true;

    bool Play();
    bool Play(std::string_view clipName);
    void Stop();
    bool IsPlaying() const { return playing_; }
    void StepAnimation(float deltaTime) override;

protected:
    void OnEnable() override;

private:
    AnimationClipPtr playingClip_;
    bool playing_ = false;
    float time_ = 0.0f;
};

}  // namespace Kinet

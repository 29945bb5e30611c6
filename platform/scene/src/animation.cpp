/*
 * Loads animation clips and state-machine controllers from JSON and plays them on game objects,
 * once per frame. Enabled components put themselves in one shared list, which a single frame
 * callback walks in enable order, calling each one's step. An animator's step performs a requested
 * or condition-driven state change, calls the state's behaviours, and lets the clip write its
 * curve values into objects and component fields. Parameters, states and behaviours are linked by
 * index, so restarting rebuilds the per-animator arrays to match the controller. Behaviours may
 * destroy objects or swap the controller in the middle of a step, so the step checks for both
 * after calling them.
 */
#include "kinet/animation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "json_text.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/serialized.h"
#include "kinet/time.h"

namespace Kinet {
namespace {

// Only the last extension is removed: "anims/run.clip.json" gives "run.clip", and that is the name
// Animation::Play(name) compares with.
std::string stem(const std::string& address) { return std::filesystem::path(address).stem().string(); }

// Keeps one failing callback or component from ending the work for the others. Only exceptions
// derived from std::exception are caught; others pass through.
template <typename Fn>
void guarded(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

// ------------------------------------------------------------------ the step and its driver

class AnimatorDriver final : public Component {};

// Process-wide stepping state, shared by the components that register themselves and the frame
// callback that walks them.
struct Driven {
    std::vector<detail::AnimatedComponent*> list;  // enable order; null once disabled
    Ref<Component> driver;
    // Number of the newest driver. A frame callback remembers the number it was made with and goes
    // quiet once a later driver exists.
    unsigned generation = 0;
    bool stepping = false;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Driven& driven() {
    static Driven d;
    return d;
}

// Creates the hidden driver object and its frame callback when no live driver exists. Before the
// host has booted nothing is created; the component still joins the list, and a component enabled
// after boot brings the driver in for both.
void ensureDriver() {
    Driven& d = driven();
    if (d.driver.IsAlive() || !Host::IsBooted()) return;
    // Must change before the new callback is registered. Otherwise a callback left from a
    // destroyed driver would still match, and the list would be stepped twice in a frame.
    ++d.generation;
    GameObject* object = GameObject::Create("[Animators]");
    object->hideFlags = HideFlags::HideAndDontSave;
    Object::DontDestroyOnLoad(object);
    d.driver = Ref<Component>(object->AddComponent<AnimatorDriver>());
    // Captured by value: the callback has to compare its own number with the current one, not read
    // the current one twice.
    const unsigned generation = d.generation;
    Host::AddFrameCallback(FramePhase::Animators, [generation] {
        if (generation == driven().generation) detail::StepAnimators(Time::deltaTime());
    });
}

// Allocated once and never destroyed, so registration from static initialisers and lookups during
// shutdown both find a live map. The transparent comparison allows lookup by string_view without
// building a string.
std::map<std::string, std::function<std::shared_ptr<StateMachineBehaviour>()>, std::less<>>& behaviourTypes() {
    static auto* types = new std::map<std::string, std::function<std::shared_ptr<StateMachineBehaviour>()>, std::less<>>();
    return *types;
}

// Maps a running time to a position inside the clip. With a looping clip of length 2, time 5 gives
// 1, and time -0.5 gives 1.5 because fmod keeps the sign. A clip that does not loop holds its
// first or last position instead.
float sampleTime(const AnimationClip& clip, float time) {
    // Also keeps fmod from dividing by zero, which would give NaN.
    if (clip.length <= 0.0f) return 0.0f;
    if (clip.loop) {
        float t = std::fmod(time, clip.length);
        return t < 0.0f ? t + clip.length : t;
    }
    return std::clamp(time, 0.0f, clip.length);
}

}  // namespace

// ------------------------------------------------------------------ clips

std::shared_ptr<AnimationClip> AnimationClip::Load(const std::string& address) {
    // Checks everything while loading and resolves component types and fields to pointers, so
    // sampling needs no lookup by type or field name. Any AssetError abandons the whole clip; no
    // partly loaded clip is returned.
    const nlohmann::json j = detail::ParseAssetJson(address);
    if (!j.is_object()) throw AssetError(address + ": a clip must be a JSON object");
    auto clip = std::make_shared<AnimationClip>();
    clip->name = stem(address);
    // Unknown top-level keys are errors, so a misspelled "loop" is reported instead of being
    // ignored. "curves" is let through here and read below.
    for (const auto& [key, value] : j.items()) {
        if (key == "length") {
            if (!value.is_number() || value.get<float>() < 0.0f) throw AssetError(address + ": \"length\" must be a number of seconds, 0 or more");
            clip->length = value.get<float>();
        } else if (key == "loop") {
            if (!value.is_boolean()) throw AssetError(address + ": \"loop\" must be a bool");
            clip->loop = value.get<bool>();
        } else if (key != "curves") {
            throw AssetError(address + ": unknown key \"" + key + "\"");
        }
    }
    const auto curves = j.value("curves", nlohmann::json::array());
    if (!curves.is_array()) throw AssetError(address + ": \"curves\" must be a list");
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const auto& c = curves[k];
        const std::string where = address + ": curve " + std::to_string(k);
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string() || !c.contains("property") ||
            !c["property"].is_string() || !c.contains("keys"))
            throw AssetError(where + ": needs \"type\", \"property\" and \"keys\"");
        Curve curve;
        curve.path = c.value("path", std::string());
        curve.type = c["type"].get<std::string>();
        curve.property = c["property"].get<std::string>();
        // The decoder knows only the keys, so its error is thrown again with the address and curve
        // number added.
        try {
            curve.curve = serial::DecodeCurve(c["keys"]);
        } catch (const FieldError& e) {
            throw AssetError(where + ": keys " + e.what());
        }
        // These curves leave the component type null, and SampleAnimation recognises them by that.
        if (curve.type == "GameObject") {
            if (curve.property != "active") throw AssetError(where + ": GameObject animates only \"active\"");
        } else {
            curve.component = SerializedTypes::Find(curve.type);
            if (curve.component == nullptr || !curve.component->isComponent)
                throw AssetError(where + ": unknown component type \"" + curve.type + "\"");
            // Splits at the first dot: "color.a" becomes field "color" and channel "a". Without a
            // dot the whole text is the field and the channel is empty. "a.b.c" gives channel
            // "b.c", which the list below rejects.
            const auto dot = curve.property.find('.');
            const std::string fieldName = curve.property.substr(0, dot);
            curve.channel = dot == std::string::npos ? "" : curve.property.substr(dot + 1);
            curve.field = curve.component->Field(fieldName);
            if (curve.field == nullptr) throw AssetError(where + ": " + curve.type + " has no field \"" + fieldName + "\"");
            static const char* const channels[] = {"", "x", "y", "z", "w", "r", "g", "b", "a"};
            // A field with no animate function cannot be driven by a curve, and SampleAnimation
            // calls that function without checking again.
            if (!curve.field->animate ||
                std::none_of(std::begin(channels), std::end(channels), [&](const char* ch) { return curve.channel == ch; }))
                throw AssetError(where + ": " + curve.type + "." + curve.property + " cannot be animated");
        }
        clip->curves.push_back(std::move(curve));
    }
    return clip;
}

// Writes the value of each curve at the given time to its target. The time goes to the curves as
// it is; callers that want looping or clamping pass it through sampleTime first. Curves apply in
// list order, so a later curve on the same property wins.
void AnimationClip::SampleAnimation(GameObject* root, float time) const {
    if (!IsAlive(root)) return;
    for (const auto& c : curves) {
        GameObject* target = root;
        if (!c.path.empty()) {
            // Looked up on each sample, so children added or renamed while playing are picked up.
            // A path that finds nothing skips just this curve, without a message.
            Transform* found = root->transform()->Find(c.path);
            if (found == nullptr) continue;
            target = found->gameObject();
        }
        const float value = c.curve.Evaluate(time);
        if (c.component == nullptr) {
            // The curve is a number but the target is a switch: 0.51 activates, while exactly 0.5
            // deactivates.
            target->SetActive(value > 0.5f);
            continue;
        }
        Component* component = c.component->find(target);
        if (component == nullptr) continue;
        c.field->animate(c.component->view(component), c.channel, value);
    }
}

// ------------------------------------------------------------------ controllers

std::shared_ptr<AnimatorController> AnimatorController::Load(const std::string& address) {
    // The reading order matters: the layer name goes into the state hashes, and transitions look
    // up parameters and states that must already be in the controller.
    const nlohmann::json j = detail::ParseAssetJson(address);
    if (!j.is_object()) throw AssetError(address + ": a controller must be a JSON object");
    auto controller = std::make_shared<AnimatorController>();
    controller->name = stem(address);
    for (const auto& [key, value] : j.items()) {
        static const char* const keys[] = {"layer", "defaultState", "parameters", "states", "transitions"};
        if (std::none_of(std::begin(keys), std::end(keys), [&name = key](const char* k) { return name == k; }))
            throw AssetError(address + ": unknown key \"" + key + "\"");
    }
    // Reads a required string. The "where" text names the parameter, state or transition at fault
    // in the error message.
    auto text = [&](const nlohmann::json& o, const char* key, const std::string& where) {
        if (!o.is_object() || !o.contains(key) || !o[key].is_string()) throw AssetError(where + ": needs a string \"" + key + "\"");
        return o[key].get<std::string>();
    };
    if (j.contains("layer")) controller->layerName = text(j, "layer", address);

    for (const auto& p : j.value("parameters", nlohmann::json::array())) {
        AnimatorControllerParameter parameter;
        parameter.name = text(p, "name", address + ": parameter");
        const std::string where = address + ": parameter " + parameter.name;
        const std::string type = text(p, "type", where);
        static const std::pair<const char*, AnimatorControllerParameterType> types[] = {
            {"Float", AnimatorControllerParameterType::Float}, {"Int", AnimatorControllerParameterType::Int},
            {"Bool", AnimatorControllerParameterType::Bool}, {"Trigger", AnimatorControllerParameterType::Trigger}};
        auto found = std::find_if(std::begin(types), std::end(types), [&](const auto& t) { return type == t.first; });
        if (found == std::end(types)) throw AssetError(where + ": unknown type \"" + type + "\"");
        parameter.type = found->second;
        if (p.contains("default")) {
            const auto& d = p["default"];
            // A Float accepts 1 as well as 1.0, but an Int rejects 1.0. A Trigger matches none of
            // the branches, so giving it a default is an error.
            if (parameter.type == AnimatorControllerParameterType::Float && d.is_number()) {
                parameter.defaultFloat = d.get<float>();
            } else if (parameter.type == AnimatorControllerParameterType::Int && d.is_number_integer()) {
                parameter.defaultInt = d.get<int>();
            } else if (parameter.type == AnimatorControllerParameterType::Bool && d.is_boolean()) {
                parameter.defaultBool = d.get<bool>();
            } else {
                throw AssetError(where + ": the default does not fit the type");
            }
        }
        // Checked before the push, so the parameter does not find itself.
        if (controller->FindParameter(parameter.name) >= 0) throw AssetError(where + ": named twice");
        controller->parameters.push_back(parameter);
    }

    for (const auto& s : j.value("states", nlohmann::json::array())) {
        AnimatorState state;
        state.name = text(s, "name", address + ": state");
        const std::string where = address + ": state " + state.name;
        // A state may have no clip. It then counts as having length 0 and normalized time 1.
        if (s.contains("clip") && !s["clip"].is_null()) {
            if (!s["clip"].is_string()) throw AssetError(where + ": \"clip\" must be an address");
            state.clip = Assets::LoadCached<AnimationClip>(s["clip"].get<std::string>());
        }
        if (s.contains("speed")) {
            if (!s["speed"].is_number()) throw AssetError(where + ": \"speed\" must be a number");
            state.speed = s["speed"].get<float>();
        }
        for (const auto& b : s.value("behaviours", nlohmann::json::array())) {
            // Behaviour types must be registered before a controller that names them is loaded.
            if (!b.is_string() || !StateMachineBehaviours::Has(b.get<std::string>()))
                throw AssetError(where + ": unknown state behaviour " + b.dump());
            state.behaviours.push_back(b.get<std::string>());
        }
        state.nameHash = Animator::StringToHash(state.name);
        // Gives each state a second hash: layer "Base" and state "Run" hash "Base.Run", so callers
        // can use either form.
        state.fullPathHash = Animator::StringToHash(controller->layerName + "." + state.name);
        for (const auto& other : controller->states) {
            if (other.name == state.name) throw AssetError(where + ": named twice");
        }
        controller->states.push_back(std::move(state));
    }
    // Restart takes the default state as an index into this list, so the list must not be empty.
    if (controller->states.empty()) throw AssetError(address + ": a controller needs at least one state");
    // Turns a name into the index that transitions store. Names are unique by now, so the first
    // match is the only one.
    auto stateIndex = [&](const std::string& name, const std::string& where) {
        for (std::size_t i = 0; i < controller->states.size(); ++i) {
            if (controller->states[i].name == name) return static_cast<int>(i);
        }
        throw AssetError(where + ": no state \"" + name + "\"");
    };
    if (j.contains("defaultState")) controller->defaultState = stateIndex(text(j, "defaultState", address), address);

    for (const auto& t : j.value("transitions", nlohmann::json::array())) {
        AnimatorTransition transition;
        const std::string from = text(t, "from", address + ": transition");
        const std::string to = text(t, "to", address + ": transition");
        const std::string where = address + ": transition " + from + " -> " + to;
        // "Any" is special only as a source and "Exit" only as a target. In the other position
        // each is looked up as an ordinary state name.
        transition.from = from == "Any" ? AnimatorTransition::kAny : stateIndex(from, where);
        transition.to = to == "Exit" ? AnimatorTransition::kExit : stateIndex(to, where);
        // Measured in clip lengths, not seconds: 1 is the end of the first pass, and 2.5 is
        // halfway through the third pass of a looping clip.
        if (t.contains("exitTime")) {
            if (!t["exitTime"].is_number()) throw AssetError(where + ": \"exitTime\" must be a number");
            transition.hasExitTime = true;
            transition.exitTime = t["exitTime"].get<float>();
        }
        for (const auto& c : t.value("conditions", nlohmann::json::array())) {
            AnimatorCondition condition;
            const std::string name = text(c, "parameter", where);
            condition.parameter = controller->FindParameter(name);
            if (condition.parameter < 0) throw AssetError(where + ": no parameter \"" + name + "\"");
            const std::string mode = text(c, "mode", where);
            static const std::pair<const char*, AnimatorCondition::Mode> modes[] = {
                {"If", AnimatorCondition::Mode::If},           {"IfNot", AnimatorCondition::Mode::IfNot},
                {"Greater", AnimatorCondition::Mode::Greater}, {"Less", AnimatorCondition::Mode::Less},
                {"Equals", AnimatorCondition::Mode::Equals},   {"NotEqual", AnimatorCondition::Mode::NotEqual}};
            auto found = std::find_if(std::begin(modes), std::end(modes), [&](const auto& m) { return mode == m.first; });
            if (found == std::end(modes)) throw AssetError(where + ": unknown condition mode \"" + mode + "\"");
            condition.mode = found->second;
            const auto type = controller->parameters[static_cast<std::size_t>(condition.parameter)].type;
            const bool flag = type == AnimatorControllerParameterType::Bool || type == AnimatorControllerParameterType::Trigger;
            const bool isFlagMode = condition.mode == AnimatorCondition::Mode::If || condition.mode == AnimatorCondition::Mode::IfNot;
            // If and IfNot go with Bool and Trigger, the four comparisons with Int and Float.
            // Holds relies on this when it chooses which member of the value to read.
            if (flag != isFlagMode) throw AssetError(where + ": mode " + mode + " does not fit parameter \"" + name + "\"");
            if (c.contains("threshold")) {
                if (!c["threshold"].is_number()) throw AssetError(where + ": \"threshold\" must be a number");
                condition.threshold = c["threshold"].get<float>();
            }
            transition.conditions.push_back(condition);
        }
        // With neither, the transition would fire on the first step in which it was looked at.
        if (transition.conditions.empty() && !transition.hasExitTime)
            throw AssetError(where + ": a transition needs conditions or an exit time");
        controller->transitions.push_back(std::move(transition));
    }
    return controller;
}

// Lists clips in state order. A clip shared by several states appears once, compared by pointer
// and not by name.
std::vector<AnimationClipPtr> AnimatorController::animationClips() const {
    std::vector<AnimationClipPtr> clips;
    for (const auto& s : states) {
        if (s.clip && std::find(clips.begin(), clips.end(), s.clip) == clips.end()) clips.push_back(s.clip);
    }
    return clips;
}

// Accepts the short or the full-path hash and returns the first match, or -1.
int AnimatorController::FindState(int hash) const {
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].nameHash == hash || states[i].fullPathHash == hash) return static_cast<int>(i);
    }
    return -1;
}

int AnimatorController::FindParameter(std::string_view name) const {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Both "Run" and "Base.Run" match the state "Run" on layer "Base".
bool AnimatorStateInfo::IsName(std::string_view name) const {
    const int hash = Animator::StringToHash(name);
    return hash == shortNameHash || hash == fullPathHash;
}

bool StateMachineBehaviours::Has(std::string_view name) { return behaviourTypes().count(name) != 0; }

// Runs the registered factory, or returns null for an unknown name.
std::shared_ptr<StateMachineBehaviour> StateMachineBehaviours::Create(std::string_view name) {
    auto it = behaviourTypes().find(name);
    return it == behaviourTypes().end() ? nullptr : it->second();
}

// Adding a name again replaces its factory; instances made earlier are not touched.
void StateMachineBehaviours::Add(std::string name, std::function<std::shared_ptr<StateMachineBehaviour>()> make) {
    behaviourTypes()[std::move(name)] = std::move(make);
}

// ------------------------------------------------------------------ the step

namespace detail {

// Joins at the end of the list, so a component that is disabled and enabled again moves behind the
// others.
void AnimatedComponent::OnEnable() {
    ensureDriver();
    driven().list.push_back(this);
}

// Blanks the entry instead of erasing it. This can run inside StepAnimators, where erasing would
// shift the later entries and make the loop skip one.
void AnimatedComponent::OnDisable() {
    auto& list = driven().list;
    std::replace(list.begin(), list.end(), this, static_cast<AnimatedComponent*>(nullptr));
}

// Tells whether destruction has been requested for this component, its object or any ancestor.
// Such objects can still be reached, so steps ask this before calling more behaviours or writing
// values.
bool AnimatedComponent::Doomed() const {
    if (IsDestroyRequested()) return true;
    for (const GameObject* o = gameObject(); o != nullptr; o = o->ParentObject()) {
        if (o->IsDestroyRequested()) return true;
    }
    return false;
}

void StepAnimators(float deltaTime) {
    Driven& d = driven();
    // A behaviour that triggers another step would run the components again in the middle of their
    // own step.
    if (d.stepping) return;
    d.stepping = true;
    // Index loop over the ones there when the step began: a behaviour may enable others.
    const std::size_t count = d.list.size();
    for (std::size_t i = 0; i < count && i < d.list.size(); ++i) {
        AnimatedComponent* a = d.list[i];
        if (a == nullptr) continue;
        // Without the guard, one component's exception would skip the rest of the list and leave
        // the stepping flag set.
        guarded([&] { a->StepAnimation(deltaTime); });
    }
    // The indexes are no longer in use, so the blanked entries can go now.
    d.list.erase(std::remove(d.list.begin(), d.list.end(), nullptr), d.list.end());
    d.stepping = false;
}

}  // namespace detail

// ------------------------------------------------------------------ Animator

int Animator::StringToHash(std::string_view name) {
    // 32-bit FNV-1a over the bytes. Reading them as unsigned char gives the same hash for
    // non-ASCII names whether or not plain char is signed.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    const int hash = static_cast<int>(h);
    // Play(int) reads 0 as "the current state", so no name may hash to it.
    return hash == 0 ? 1 : hash;
}

// Takes effect at once: parameters, state and time start afresh, and the old state's behaviours
// get no exit call. The missing-controller warning may appear again.
void Animator::SetController(AnimatorControllerPtr controller) {
    controller_ = std::move(controller);
    warned_ = false;
    Restart();
}

// Enabling again also starts over; parameter values set earlier return to their defaults.
void Animator::OnEnable() {
    AnimatedComponent::OnEnable();
    Restart();
}

// Rebuilds the runtime data so that values_ runs parallel to the controller's parameters and
// behaviours_ to its states. The default state is only selected here; its enter calls wait for the
// next step. Without a controller, current_ stays -1.
void Animator::Restart() {
    values_.clear();
    behaviours_.clear();
    current_ = -1;
    entered_ = false;
    pending_ = -1;
    time_ = 0.0f;
    if (!controller_) return;
    for (const auto& p : controller_->parameters) values_.push_back(Value{p.defaultFloat, p.defaultInt, p.defaultBool});
    for (const auto& s : controller_->states) {
        std::vector<std::shared_ptr<StateMachineBehaviour>> list;
        for (const auto& name : s.behaviours) {
            // Each animator gets its own behaviour instances. The list is pushed even when empty,
            // to keep the indexes in line with the states.
            if (auto b = StateMachineBehaviours::Create(name)) list.push_back(std::move(b));
        }
        behaviours_.push_back(std::move(list));
    }
    current_ = controller_->defaultState;
}

// Warns once for each controller assignment, so a call made on every frame does not flood the
// console.
bool Animator::Usable(const char* call) const {
    if (controller_) return true;
    if (!warned_) {
        warned_ = true;
        Debug::LogWarning(std::string("Animator.") + call + " on " + Name() + ": it has no controller, so nothing happens");
    }
    return false;
}

// Finds a parameter for writing and warns when the name or type does not match. The pointer leads
// into values_, so it is valid only until the next Restart.
Animator::Value* Animator::Parameter(std::string_view name, AnimatorControllerParameterType type, const char* call) {
    if (!Usable(call)) return nullptr;
    const int index = controller_->FindParameter(name);
    if (index < 0 || controller_->parameters[static_cast<std::size_t>(index)].type != type) {
        Debug::LogWarning("Animator." + std::string(call) + " on " + Name() + ": no such parameter \"" + std::string(name) + "\"");
        return nullptr;
    }
    return &values_[static_cast<std::size_t>(index)];
}

// The reading version stays silent, and the getters turn null into false or 0. The type must match
// here too, so GetBool on a Trigger returns false.
const Animator::Value* Animator::Parameter(std::string_view name, AnimatorControllerParameterType type) const {
    if (!controller_) return nullptr;
    const int index = controller_->FindParameter(name);
    if (index < 0 || controller_->parameters[static_cast<std::size_t>(index)].type != type) return nullptr;
    return &values_[static_cast<std::size_t>(index)];
}

void Animator::SetBool(std::string_view name, bool value) {
    if (auto* v = Parameter(name, AnimatorControllerParameterType::Bool, "SetBool")) v->b = value;
}
bool Animator::GetBool(std::string_view name) const {
    const auto* v = Parameter(name, AnimatorControllerParameterType::Bool);
    return v && v->b;
}
void Animator::SetTrigger(std::string_view name) {
    // Triggers share the bool slot. Once set, one stays set until a transition that tests it fires
    // or ResetTrigger clears it.
    if (auto* v = Parameter(name, AnimatorControllerParameterType::Trigger, "SetTrigger")) v->b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (auto* v = Parameter(name, AnimatorControllerParameterType::Trigger, "ResetTrigger")) v->b = false;
}
void Animator::SetFloat(std::string_view name, float value) {
    if (auto* v = Parameter(name, AnimatorControllerParameterType::Float, "SetFloat")) v->f = value;
}
float Animator::GetFloat(std::string_view name) const {
    const auto* v = Parameter(name, AnimatorControllerParameterType::Float);
    return v ? v->f : 0.0f;
}
void Animator::SetInteger(std::string_view name, int value) {
    if (auto* v = Parameter(name, AnimatorControllerParameterType::Int, "SetInteger")) v->i = value;
}
int Animator::GetInteger(std::string_view name) const {
    const auto* v = Parameter(name, AnimatorControllerParameterType::Int);
    return v ? v->i : 0;
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    if (!Usable("Play")) return;
    Play(StringToHash(stateName), layer, normalizedTime);
}

// Only records the request; exit and enter calls happen in the next step. A second call before
// then replaces the first. Hash 0 restarts the current state, and a negative layer is accepted
// like layer 0.
void Animator::Play(int stateHash, int layer, float normalizedTime) {
    if (!Usable("Play")) return;
    if (layer > 0) {
        Debug::LogWarning("Animator.Play on " + Name() + ": layer " + std::to_string(layer) + " does not exist");
        return;
    }
    const int state = stateHash == 0 ? current_ : controller_->FindState(stateHash);
    if (state < 0) {
        Debug::LogWarning("Animator.Play on " + Name() + ": no state with hash " + std::to_string(stateHash));
        return;
    }
    pending_ = state;
    const auto& clip = controller_->states[static_cast<std::size_t>(state)].clip;
    // The start is given in clip lengths: 0.5 on a 2-second clip starts at 1 second.
    time_ = clip ? normalizedTime * clip->length : 0.0f;
}

// Describes a state using the animator's current time_, so the caller must have set time_ for that
// state. normalizedTime keeps counting across loops: 5 seconds into a 2-second clip is 2.5.
AnimatorStateInfo Animator::Info(int state) const {
    AnimatorStateInfo info;
    if (!controller_ || state < 0) return info;
    const auto& s = controller_->states[static_cast<std::size_t>(state)];
    info.shortNameHash = s.nameHash;
    info.fullPathHash = s.fullPathHash;
    info.fullPath = controller_->layerName + "." + s.name;
    info.length = s.clip ? s.clip->length : 0.0f;
    info.loop = s.clip && s.clip->loop;
    info.speed = s.speed;
    info.normalizedTime = info.length > 0.0f ? time_ / info.length : 1.0f;
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layerIndex) const {
    if (layerIndex != 0) return {};
    // After Play the requested state is reported straight away, although it has not been entered
    // yet.
    return Info(pending_ >= 0 ? pending_ : current_);
}

bool Animator::HasState(int layerIndex, int stateHash) const {
    return layerIndex == 0 && controller_ && controller_->FindState(stateHash) >= 0;
}

std::string Animator::GetLayerName(int layerIndex) const {
    return layerIndex == 0 && controller_ ? controller_->layerName : std::string();
}

// The exit time and all conditions must hold together. A transition without conditions depends on
// its exit time alone.
bool Animator::Holds(const AnimatorTransition& t, float normalized) const {
    if (t.hasExitTime && normalized < t.exitTime) return false;
    for (const auto& c : t.conditions) {
        const Value& v = values_[static_cast<std::size_t>(c.parameter)];
        const auto type = controller_->parameters[static_cast<std::size_t>(c.parameter)].type;
        // Int values are compared as float, which is exact up to 16777216 in magnitude.
        const float number = type == AnimatorControllerParameterType::Int ? static_cast<float>(v.i) : v.f;
        bool holds = false;
        switch (c.mode) {
            case AnimatorCondition::Mode::If: holds = v.b; break;
            case AnimatorCondition::Mode::IfNot: holds = !v.b; break;
            case AnimatorCondition::Mode::Greater: holds = number > c.threshold; break;
            case AnimatorCondition::Mode::Less: holds = number < c.threshold; break;
            case AnimatorCondition::Mode::Equals: holds = number == c.threshold; break;
            case AnimatorCondition::Mode::NotEqual: holds = number != c.threshold; break;
        }
        if (!holds) return false;
    }
    return true;
}

// Updates the state before the enter calls, so behaviours that query the animator see the new one.
// time_ must be set beforehand because the info is built from it.
void Animator::Enter(int state) {
    current_ = state;
    entered_ = true;
    const AnimatorStateInfo info = Info(state);
    // Copy: a behaviour may change the controller.
    const auto list = behaviours_[static_cast<std::size_t>(state)];
    for (const auto& b : list) {
        if (Doomed()) return;
        guarded([&] { b->OnStateEnter(*this, info, 0); });
    }
}

// Runs the exit calls only for a state that was entered. The flag is cleared first, so the same
// entry cannot be exited twice.
void Animator::Exit() {
    if (!entered_ || current_ < 0) return;
    entered_ = false;
    const AnimatorStateInfo info = Info(current_);
    const auto list = behaviours_[static_cast<std::size_t>(current_)];
    for (const auto& b : list) {
        if (Doomed()) return;
        guarded([&] { b->OnStateExit(*this, info, 0); });
    }
}

void Animator::Sample() {
    if (current_ < 0) return;
    const auto& clip = controller_->states[static_cast<std::size_t>(current_)].clip;
    if (clip) clip->SampleAnimation(gameObject(), sampleTime(*clip, time_));
}

// Runs one frame: a pending Play or the first entry, then the advance of time, then at most one
// transition or the update calls, and last the clip sample.
void Animator::StepAnimation(float deltaTime) {
    if (!controller_ || current_ < 0 || Doomed()) return;
    // Holding a reference keeps the states and transitions used below alive when a behaviour swaps
    // the controller. Comparing the pointers afterwards shows the swap, and the step stops.
    const AnimatorControllerPtr controller = controller_;  // a behaviour may replace it
    if (pending_ >= 0) {
        const int next = pending_;
        // An exit behaviour may call Play, which overwrites time_, so the requested start is kept
        // and restored.
        const float start = time_;
        pending_ = -1;
        Exit();
        if (Doomed() || controller_ != controller) return;
        time_ = start;
        Enter(next);
    } else if (!entered_) {
        time_ = 0.0f;
        Enter(current_);
    }
    if (Doomed() || controller_ != controller) return;
    const auto& state = controller_->states[static_cast<std::size_t>(current_)];
    // The two speeds multiply: a 0.1 s frame at state speed 2 and animator speed 0.5 advances 0.1
    // s.
    time_ += deltaTime * state.speed * speed;
    const float length = state.clip ? state.clip->length : 0.0f;
    // A state without a clip counts as finished, so exit times up to 1 pass immediately.
    const float normalized = length > 0.0f ? time_ / length : 1.0f;
    // Transitions are tried in file order and the first that holds wins, so order is priority.
    for (const auto& t : controller_->transitions) {
        if (t.from != current_ && t.from != AnimatorTransition::kAny) continue;
        // Without this, an "Any" transition on a Bool that stays true would restart its target on
        // each step. A transition naming the same state as source and target is still allowed.
        if (t.from == AnimatorTransition::kAny && t.to == current_) continue;
        if (!Holds(t, normalized)) continue;
        // Triggers are used up by the transition they fire.
        for (const auto& c : t.conditions) {
            if (controller_->parameters[static_cast<std::size_t>(c.parameter)].type == AnimatorControllerParameterType::Trigger)
                values_[static_cast<std::size_t>(c.parameter)].b = false;
        }
        Exit();
        if (Doomed() || controller_ != controller) return;
        // Reset only after Exit, so the exit info still carries the time reached in the old state.
        time_ = 0.0f;
        Enter(t.to == AnimatorTransition::kExit ? controller_->defaultState : t.to);
        if (Doomed() || controller_ != controller) return;
        // Shows the new state's first pose in the same frame. Its update calls begin with the next
        // step.
        Sample();
        return;
    }
    // Updates run before sampling, so where both write the same property, the clip's value is the
    // one that remains.
    const AnimatorStateInfo info = Info(current_);
    const auto list = behaviours_[static_cast<std::size_t>(current_)];
    for (const auto& b : list) {
        if (Doomed() || controller_ != controller) return;
        guarded([&] { b->OnStateUpdate(*this, info, 0); });
    }
    if (Doomed() || controller_ != controller) return;
    Sample();
}

// ------------------------------------------------------------------ legacy Animation

void Animation::OnEnable() {
    AnimatedComponent::OnEnable();
    if (playAutomatically && clip) Play();
}

// Unlike Animator::Play, this samples the first pose immediately instead of waiting for the next
// step.
bool Animation::Play() {
    if (!clip) {
        Debug::LogWarning("Animation.Play on " + Name() + ": it has no clip");
        return false;
    }
    // A separate pointer, so assigning another clip to the component does not disturb the one
    // playing.
    playingClip_ = clip;
    playing_ = true;
    time_ = 0.0f;
    playingClip_->SampleAnimation(gameObject(), 0.0f);
    return true;
}

bool Animation::Play(std::string_view clipName) {
    // The component's main clip has priority over the list; among listed clips with the same name
    // the first is taken. Null entries are skipped.
    AnimationClipPtr chosen = clip && clip->name == clipName ? clip : nullptr;
    for (const auto& c : clips) {
        if (!chosen && c && c->name == clipName) chosen = c;
    }
    if (!chosen) {
        Debug::LogWarning("Animation.Play on " + Name() + ": no clip \"" + std::string(clipName) + "\"");
        return false;
    }
    playingClip_ = chosen;
    playing_ = true;
    time_ = 0.0f;
    playingClip_->SampleAnimation(gameObject(), 0.0f);
    return true;
}

// Only ends playback; the object keeps the pose that was sampled last.
void Animation::Stop() {
    playing_ = false;
    time_ = 0.0f;
}

// Advances at real clip speed, with no speed factor. For a looping clip time_ keeps growing and
// sampleTime wraps it.
void Animation::StepAnimation(float deltaTime) {
    if (!playing_ || !playingClip_ || Doomed()) return;
    time_ += deltaTime;
    // A frame can jump past the end: at 0.95 of a 1-second clip, a 0.1 s frame reaches 1.05.
    // Sampling at exactly the length makes the final pose exact before playback stops.
    if (!playingClip_->loop && time_ >= playingClip_->length) {
        playingClip_->SampleAnimation(gameObject(), playingClip_->length);
        playing_ = false;
        return;
    }
    playingClip_->SampleAnimation(gameObject(), sampleTime(*playingClip_, time_));
}

}  // namespace Kinet

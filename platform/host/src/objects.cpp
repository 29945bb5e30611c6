/*
 * Carries game objects and components through creation, activation, start, update and destruction.
 * The engine's object list owns the objects and each object owns its components, while the
 * behaviour list and start queue hold raw pointers that are set to null on destruction. Changes to
 * activity lead to DeliverEnable and DeliverDisable, whose flags keep Awake and Start to one call
 * and pair OnEnable with OnDisable. Callbacks may change the lists while they are walked, so
 * destruction leaves empty slots that Compact closes later. Destroyed objects wait in the
 * graveyard, which keeps pointers held by running callbacks valid for the time being.
 */
#include <algorithm>

#include "engine.h"
#include "kinet/console.h"

namespace Kinet {

using detail::Engine;

// ---------------------------------------------------------------- Object

Object::Object() : instanceId_(Engine::Get().nextInstanceId++) {}
Object::~Object() = default;

std::string Object::Name() const { return name_; }
void Object::SetName(std::string name) { name_ = std::move(name); }

// Queues the object for RunDestroys at the end of the frame; until then it works as before. The
// request flag keeps a second call from queueing it twice.
void Object::Destroy(Object* object) {
    if (object == nullptr || object->IsDestroyRequested()) return;
    // The rest of the code follows an object's transform_ without testing it, so a Transform goes
    // just together with its GameObject.
    if (auto* component = dynamic_cast<Component*>(object); component && component->isTransform_) {
        Debug::LogError(
            "Destroying the Transform component is not permitted; destroy the GameObject instead.");
        return;
    }
    // The queue shares ownership, so the object lives until its turn. One that no shared_ptr owns
    // yields null here and is left alone.
    auto owner = object->weak_from_this().lock();
    if (!owner) return;
    object->destroyRequested_ = true;
    Engine::Get().destroyQueue.push_back(std::move(owner));
}

// Runs the destroy callbacks before it returns, although the memory stays until the graveyard is
// cleared. An object already queued by Destroy is accepted; the queue later finds it destroyed and
// skips it.
void Object::DestroyImmediate(Object* object) {
    if (object == nullptr || object->IsDestroyed()) return;
    if (auto* component = dynamic_cast<Component*>(object); component && component->isTransform_) {
        Debug::LogError(
            "Destroying the Transform component is not permitted; destroy the GameObject instead.");
        return;
    }
    Engine::Get().DestroyNow(object);
}

void Object::DontDestroyOnLoad(Object* object) {
    if (object == nullptr || object->IsDestroyed()) return;
    GameObject* target = dynamic_cast<GameObject*>(object);
    if (target == nullptr) {
        if (auto* component = dynamic_cast<Component*>(object)) target = component->gameObject();
    }
    if (target == nullptr) return;
    // The whole tree moves, starting at its root: a call for a child also keeps its parents and
    // siblings.
    Transform* root = target->transform()->Root();
    auto& engine = Engine::Get();
    engine.SetScene(root->gameObject(), engine.KeepAliveScene());
}

// ---------------------------------------------------------------- Component

Component::Component() = default;
Component::~Component() = default;

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

std::string Component::Name() const { return gameObject_ ? gameObject_->Name() : Object::Name(); }
void Component::SetName(std::string name) {
    if (gameObject_) gameObject_->SetName(std::move(name));
}
const std::string& Component::Tag() const {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string untagged = "Untagged";
    return gameObject_ ? gameObject_->Tag() : untagged;
}
bool Component::CompareTag(std::string_view tag) const { return Tag() == tag; }

// Records the setting even when nothing can be delivered yet. For an inactive or held object,
// DeliverEnable reads enabled_ later, when the object becomes active or is released.
void Component::SetEnabled(bool enabled) {
    if (isTransform_ || enabled_ == enabled || IsDestroyed()) return;
    enabled_ = enabled;
    auto& engine = Engine::Get();
    if (!gameObject_ || !gameObject_->ActiveInHierarchy() || engine.LifecycleDeferred(gameObject_))
        return;
    if (enabled) {
        engine.DeliverEnable(this);
    } else {
        engine.DeliverDisable(this);
    }
}

// Tells what has been delivered, not what was asked for: true from just before OnEnable until just
// before OnDisable.
bool Component::IsActiveAndEnabled() const { return enableDelivered_ && !IsDestroyed(); }

// The source is made on first request, so components that do not use it pay nothing. After
// destruction the token returned is already cancelled, so late waits end as well.
CancellationToken Component::DestroyCancellationToken() {
    if (!destroySource_) {
        destroySource_ = std::make_unique<CancellationTokenSource>();
        if (IsDestroyed()) destroySource_->Cancel();
    }
    return destroySource_->Token();
}

// ---------------------------------------------------------------- GameObject

GameObject::GameObject(Key) {}
GameObject::~GameObject() = default;

// Builds the object together with its Transform, which components_ owns and transform_ points to.
// A destroyed parent is ignored and the object becomes a root.
GameObject* GameObject::Create(std::string name, Transform* parent) {
    auto& engine = Engine::Get();
    auto object = std::make_shared<GameObject>(Key{});
    object->SetName(std::move(name));
    auto transform = std::make_shared<Transform>();
    transform->gameObject_ = object.get();
    object->transform_ = transform.get();
    object->components_.push_back(std::move(transform));
    object->scene_ = engine.TargetScene();
    GameObject* raw = object.get();
    engine.objects.push_back(std::move(object));
    if (parent != nullptr && !parent->IsDestroyed()) raw->transform_->SetParent(parent, false);
    // A transform needs no Awake, but its object counts as woken.
    raw->transform_->awoken_ = true;
    return raw;
}

// Returns the first active match in list order, by a scan of the whole list. Slots may be null
// between a destroy and the next Compact.
GameObject* GameObject::Find(std::string_view name) {
    for (const auto& object : Engine::Get().objects) {
        if (object && !object->IsDestroyed() && object->Name() == name &&
            object->ActiveInHierarchy())
            return object.get();
    }
    return nullptr;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
    for (const auto& object : Engine::Get().objects) {
        if (object && !object->IsDestroyed() && object->tag_ == tag && object->ActiveInHierarchy())
            return object.get();
    }
    return nullptr;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> found;
    for (const auto& object : Engine::Get().objects) {
        if (object && !object->IsDestroyed() && object->tag_ == tag && object->ActiveInHierarchy())
            found.push_back(object.get());
    }
    return found;
}

// Walks up to the root on each call, so the cost grows with depth. One inactive ancestor is enough
// to make the object inactive.
bool GameObject::ActiveInHierarchy() const {
    if (IsDestroyed()) return false;
    for (const Transform* t = transform_; t != nullptr; t = t->Parent()) {
        if (!t->gameObject()->activeSelf_) return false;
    }
    return true;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active || IsDestroyed()) return;
    bool was = ActiveInHierarchy();
    activeSelf_ = active;
    bool now = ActiveInHierarchy();
    // Under an inactive parent both values are false, so the setting is stored without callbacks
    // and takes effect when the parent is activated.
    if (was != now) Engine::Get().ActivationChanged(this, now);
}

Scene GameObject::GetScene() const { return Scene{scene_}; }

GameObject* GameObject::ParentObject() const {
    Transform* parent = transform_ ? transform_->Parent() : nullptr;
    return parent ? parent->gameObject() : nullptr;
}

// Returns a separate list, so a caller can run callbacks that add or remove components while it
// loops.
std::vector<Component*> GameObject::Components() const {
    std::vector<Component*> list;
    for (const auto& c : components_) {
        if (!c->IsDestroyed()) list.push_back(c.get());
    }
    return list;
}

// Calls visit for each component of the tree until it returns false, which ends the whole walk and
// not just the current object.
void GameObject::VisitHierarchy(bool includeInactive,
                                const std::function<bool(Component*)>& visit) const {
    if (IsDestroyed() || (!includeInactive && !ActiveInHierarchy())) return;
    // Depth-first with an explicit stack; children in sibling order.
    std::vector<const GameObject*> stack{this};
    while (!stack.empty()) {
        const GameObject* object = stack.back();
        stack.pop_back();
        for (const auto& c : object->components_) {
            if (!c->IsDestroyed() && !visit(c.get())) return;
        }
        const auto& children = object->transform_->children_;
        // Pushed in reverse because the stack gives back the last one first: children A, B, C go
        // on as C, B, A and are visited as A, B, C.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const GameObject* child = (*it)->gameObject();
            // Skipping an inactive child leaves out its whole branch. Its own flag is enough,
            // since its ancestors have been checked on the way down.
            if (child->IsDestroyed() || (!includeInactive && !child->activeSelf_)) continue;
            stack.push_back(child);
        }
    }
}

// Takes ownership of the component and, on an active object, runs Awake and OnEnable before
// returning. The result is false if the object was already destroyed or the component was
// destroyed by those callbacks.
bool GameObject::Attach(std::shared_ptr<Component> component) {
    auto& engine = Engine::Get();
    if (IsDestroyed()) {
        Debug::LogError("AddComponent on a destroyed GameObject");
        return false;
    }
    Component* raw = component.get();
    raw->gameObject_ = this;
    components_.push_back(std::move(component));
    engine.behaviours.push_back(raw);
    if (ActiveInHierarchy() && !engine.LifecycleDeferred(this)) engine.DeliverEnable(raw);
    return !raw->IsDestroyed();
}

namespace detail {

// The list size is read again on each turn, so objects created by a visitor are visited as well. A
// false from visit ends the walk.
void VisitAllComponents(bool includeInactive, const std::function<bool(Component*)>& visit) {
    auto& engine = Engine::Get();
    // Index loop: a visitor may create objects.
    for (std::size_t i = 0; i < engine.objects.size(); ++i) {
        GameObject* object = engine.objects[i].get();
        if (object == nullptr || object->IsDestroyed()) continue;
        if (!includeInactive && !object->ActiveInHierarchy()) continue;
        for (Component* c : object->Components()) {
            if (!visit(c)) return;
        }
    }
}

// ---------------------------------------------------------------- lifecycle

bool Engine::LifecycleDeferred(const GameObject* object) const {
    // Callbacks wait while the object is held or its scene is under construction; a buildingScene
    // of 0 means that none is.
    if (object->lifecycleHeld_) return true;
    return buildingScene != 0 && object->GetScene().handle == buildingScene;
}

// Marks this one object; its children are not marked with it.
void LifecycleHold::Add(GameObject* object) {
    if (object == nullptr) return;
    object->lifecycleHeld_ = true;
    objects_.emplace_back(object);
}

// The list is swapped out first, so a second Release finds nothing to do.
void LifecycleHold::Release() {
    std::vector<Ref<GameObject>> held;
    held.swap(objects_);
    for (auto& ref : held) {
        // The marks are cleared for the whole batch before the first callback, so an Awake that
        // activates another object of the batch is not held back by a leftover mark.
        if (GameObject* object = ref.Get()) object->lifecycleHeld_ = false;
    }
    auto& engine = Engine::Get();
    for (auto& ref : held) {
        // Looked up again, because callbacks of an earlier object may have destroyed or
        // deactivated this one.
        GameObject* object = ref.Get();
        if (object == nullptr || !object->ActiveInHierarchy() || engine.LifecycleDeferred(object))
            continue;
        for (Component* c : object->Components()) {
            if (object->IsDestroyed()) break;
            engine.DeliverEnable(c);
        }
    }
}

// Logs what a callback throws, so one failing component does not keep the others from their turn.
// The flags are set before the calls, so an Awake or Start that throws counts as done and is not
// repeated.
template <typename Fn>
static void Guarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        LogFailure(std::current_exception());
    }
}

// The lifecycle code calls component callbacks through these wrappers, so the exception handling
// sits in one place.
struct ComponentAccess {
    static void Awake(Component* c) {
        Guarded([&] { c->Awake(); });
    }
    static void OnEnable(Component* c) {
        Guarded([&] { c->OnEnable(); });
    }
    static void Start(Component* c) {
        Guarded([&] { c->Start(); });
    }
    static void Update(Component* c) {
        Guarded([&] { c->Update(); });
    }
    static void LateUpdate(Component* c) {
        Guarded([&] { c->LateUpdate(); });
    }
    static void OnDisable(Component* c) {
        Guarded([&] { c->OnDisable(); });
    }
    static void OnDestroy(Component* c) {
        Guarded([&] { c->OnDestroy(); });
    }
    static void Pause(Component* c, bool p) {
        Guarded([&] { c->OnApplicationPause(p); });
    }
    static void Focus(Component* c, bool f) {
        Guarded([&] { c->OnApplicationFocus(f); });
    }
    static void Quit(Component* c) {
        Guarded([&] { c->OnApplicationQuit(); });
    }
    static bool Enabled(Component* c) { return c->enableDelivered_ && !c->IsDestroyed(); }
    // Asks for started_ as well, unlike Enabled. A component enabled during Update therefore gets
    // no LateUpdate in that frame, but can already hear of pause, focus and quit.
    static bool Updating(Component* c) {
        return c->started_ && c->enableDelivered_ && !c->IsDestroyed();
    }
};

// Brings a component as far as its state allows and can be called repeatedly, since the flags skip
// what is done. Awake comes even to a disabled component, as enabled_ is tested after it.
void Engine::DeliverEnable(Component* c) {
    if (c->IsDestroyed() || c->isTransform_) return;
    if (!c->awoken_) {
        c->awoken_ = true;
        ComponentAccess::Awake(c);
        if (c->IsDestroyed()) return;
    }
    // Tested after Awake on purpose: Awake may have disabled the component or deactivated its
    // object.
    if (c->enabled_ && !c->enableDelivered_ && c->gameObject_->ActiveInHierarchy()) {
        c->enableDelivered_ = true;
        ComponentAccess::OnEnable(c);
        // startQueued_ prevents a second entry when a component is disabled and enabled again
        // before its Start has run.
        if (!c->started_ && !c->startQueued_ && !c->IsDestroyed()) {
            c->startQueued_ = true;
            startQueue.push_back(c);
        }
    }
}

void Engine::DeliverDisable(Component* c) {
    if (!c->enableDelivered_) return;
    // Cleared before the callback, so an OnDisable that disables or destroys its own component
    // does not cause a second OnDisable.
    c->enableDelivered_ = false;
    ComponentAccess::OnDisable(c);
}

// Collects the affected objects before delivering anything, so callbacks that change the tree do
// not disturb the walk.
void Engine::ActivationChanged(GameObject* object, bool active) {
    if (LifecycleDeferred(object)) return;
    // Parent first, then children in sibling order.
    std::vector<GameObject*> order;
    std::vector<GameObject*> stack{object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        const auto& children = o->transform()->children_;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            GameObject* child = (*it)->gameObject();
            // A child switched off by itself is left out with its branch: the change above it
            // makes no difference to its activity.
            if (child->activeSelf_ && !child->IsDestroyed()) stack.push_back(child);
        }
    }
    for (GameObject* o : order) {
        // Copy: a callback may add components.
        std::vector<Component*> components;
        for (const auto& c : o->components_) components.push_back(c.get());
        for (Component* c : components) {
            if (o->IsDestroyed()) break;
            if (active) {
                DeliverEnable(c);
            } else {
                // Deactivating the object stops its components' routines. SetEnabled does not come
                // through here, so disabling a single component leaves its routines running.
                StopRoutines(c);
                DeliverDisable(c);
            }
        }
    }
}

void Engine::RunStarts() {
    // Index loop: a Start may enable or add components, whose Start then runs in this step too.
    for (std::size_t i = 0; i < startQueue.size(); ++i) {
        Component* c = startQueue[i];
        // The slot is null when the component was destroyed while it waited for its Start.
        if (c == nullptr || c->IsDestroyed()) continue;
        c->startQueued_ = false;
        // Disabled again before its Start: queued anew when it is next enabled.
        if (!c->enableDelivered_) continue;
        // Set before the call, so a component disabled and enabled again within its own Start is
        // not queued for another.
        c->started_ = true;
        ComponentAccess::Start(c);
    }
    startQueue.clear();
}

// Goes through components in the order they were attached. One attached during the loop is reached
// but skipped, since it has not started; its Start comes in the next frame.
void Engine::RunUpdates(bool late) {
    for (std::size_t i = 0; i < behaviours.size(); ++i) {
        Component* c = behaviours[i];
        if (c == nullptr || !ComponentAccess::Updating(c)) continue;
        if (late) {
            ComponentAccess::LateUpdate(c);
        } else {
            ComponentAccess::Update(c);
        }
    }
}

// Reaches enabled components, including those still waiting for their Start.
void Engine::DeliverQuit() {
    for (std::size_t i = 0; i < behaviours.size(); ++i) {
        Component* c = behaviours[i];
        if (c != nullptr && ComponentAccess::Enabled(c)) ComponentAccess::Quit(c);
    }
}

void DeliverPause(bool paused) {
    auto& engine = Engine::Get();
    for (std::size_t i = 0; i < engine.behaviours.size(); ++i) {
        Component* c = engine.behaviours[i];
        if (c != nullptr && ComponentAccess::Enabled(c)) ComponentAccess::Pause(c, paused);
    }
}

void DeliverFocus(bool focused) {
    auto& engine = Engine::Get();
    for (std::size_t i = 0; i < engine.behaviours.size(); ++i) {
        Component* c = engine.behaviours[i];
        if (c != nullptr && ComponentAccess::Enabled(c)) ComponentAccess::Focus(c, focused);
    }
}

void Engine::RunDestroys() {
    // Destroys requested by OnDestroy handlers run in this step too.
    for (std::size_t i = 0; i < destroyQueue.size(); ++i) {
        // A copy, not a reference: an OnDestroy may queue more objects and make the vector move
        // its contents. The copy also keeps the object alive during the call.
        auto object = destroyQueue[i];
        DestroyNow(object.get());
    }
    destroyQueue.clear();
    // Most frames destroy nothing: the lists are looked through only after a destroy.
    if (holes) Compact();
    // Drops the engine's last hold on what was destroyed, so raw pointers to those objects must
    // not be kept beyond this step.
    graveyard.clear();
}

// Writes null over the component instead of erasing it, because the loops over these lists go by
// index and an erase would make them skip the next entry.
void Engine::Forget(Component* c) {
    holes = true;
    std::replace(behaviours.begin(), behaviours.end(), c, static_cast<Component*>(nullptr));
    std::replace(startQueue.begin(), startQueue.end(), c, static_cast<Component*>(nullptr));
}

// Ends one component: routines, OnDisable, then OnDestroy, the last only if it was woken. The
// destroyed mark comes after OnDestroy, so the component still counts as alive inside it.
void Engine::DestroyComponent(Component* c) {
    if (c->IsDestroyed()) return;
    StopRoutines(c);
    DeliverDisable(c);
    if (c->awoken_ && !c->isTransform_) ComponentAccess::OnDestroy(c);
    c->destroyed_ = true;
    // Cancelled after the mark is set, so code that reacts to the token finds the component
    // destroyed.
    if (c->destroySource_) c->destroySource_->Cancel();
    Forget(c);
}

// Destroys the object and then its children, so a parent's OnDestroy runs before theirs. detach is
// true for the top object alone; the children go with it and stay linked.
void Engine::DestroyGameObject(GameObject* object, bool detach) {
    if (object->IsDestroyed()) return;
    std::vector<Component*> components;
    for (const auto& c : object->components_) components.push_back(c.get());
    // Every OnDisable of the object, then every OnDestroy.
    for (Component* c : components) {
        StopRoutines(c);
        DeliverDisable(c);
    }
    // DestroyComponent calls DeliverDisable again, which returns at once because the flag was
    // cleared in the loop above.
    for (Component* c : components) DestroyComponent(c);
    object->destroyed_ = true;
    // A copy, so callbacks that change the child list do not upset the loop.
    std::vector<Transform*> children = object->transform_->children_;
    for (Transform* child : children) DestroyGameObject(child->gameObject(), false);
    if (detach && object->transform_->parent_ != nullptr) {
        auto& siblings = object->transform_->parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), object->transform_),
                       siblings.end());
        object->transform_->parent_ = nullptr;
    }
    // The slot is emptied and kept, so that loops by index keep their place. The object moves to
    // the graveyard with its components, one of which may be the caller.
    for (auto& slot : objects) {
        if (slot.get() == object) {
            graveyard.push_back(std::move(slot));
            slot.reset();
            holes = true;
            break;
        }
    }
}

void Engine::DestroyNow(Object* object) {
    if (object == nullptr || object->IsDestroyed()) return;
    if (auto* gameObject = dynamic_cast<GameObject*>(object)) {
        DestroyGameObject(gameObject, true);
        return;
    }
    auto* component = dynamic_cast<Component*>(object);
    if (component == nullptr) return;
    DestroyComponent(component);
    GameObject* owner = component->gameObject_;
    if (owner == nullptr) return;
    auto& list = owner->components_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == component) {
            // The graveyard takes its share before the erase, because the component may be running
            // the very method that led here.
            graveyard.push_back(*it);
            list.erase(it);
            break;
        }
    }
}

// The scene is stored on each object, so the whole subtree has to be rewritten.
void Engine::SetScene(GameObject* object, int scene) {
    std::vector<GameObject*> stack{object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        o->scene_ = scene;
        for (Transform* child : o->transform()->children_) stack.push_back(child->gameObject());
    }
}

// Shifts entries, so it must not run while one of these lists is being walked by index. The start
// queue is left out, as RunStarts clears it after each pass.
void Engine::Compact() {
    holes = false;
    objects.erase(std::remove(objects.begin(), objects.end(), nullptr), objects.end());
    behaviours.erase(std::remove(behaviours.begin(), behaviours.end(), nullptr), behaviours.end());
}

}  // namespace detail
}  // namespace Kinet

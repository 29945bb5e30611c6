#pragma once
// Engine objects: GameObject, Component (with the engine lifecycle), Transform, and
// Ref<T>, the liveness handle that callbacks capture instead of a raw `this`.
//
// Lifecycle of a component (all on the main thread):
//   Awake      when it is added to an active object, or at the object's first activation;
//   OnEnable   right after Awake and whenever it becomes enabled and active again;
//   Start      once, in the Start step of the first frame in which it is enabled and active;
//   Update / LateUpdate   every frame while enabled and active, after Start;
//   OnDisable  when it is disabled, deactivated or destroyed while enabled;
//   OnDestroy  when it is destroyed (only if Awake ran);
//   OnApplicationPause / OnApplicationFocus / OnApplicationQuit   while enabled and active.
// Destroy is deferred to the end of the frame; the object then reads as absent through Ref.
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kinet/cancellation.h"
#include "kinet/routine.h"

namespace Kinet {

class GameObject;
class Component;
class Transform;
class Prefab;
struct Scene;
struct Template;

// Editor and unload hints an object carries; the host keeps and reports them.
struct HideFlags {
    enum : int {
        None = 0,
        HideInHierarchy = 1,
        HideInInspector = 2,
        DontSaveInEditor = 4,
        NotEditable = 8,
        DontSaveInBuild = 16,
        DontUnloadUnusedAsset = 32,
        DontSave = 52,
        HideAndDontSave = 61,
    };
};

namespace detail {
class Engine;
class LifecycleHold;
struct ComponentAccess;
}  // namespace detail

class Object : public std::enable_shared_from_this<Object> {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    virtual std::string Name() const;
    virtual void SetName(std::string name);
    std::uint64_t InstanceId() const { return instanceId_; }

    // True once the object has been destroyed (at the end of the frame of Destroy, or by
    // DestroyImmediate).
    bool IsDestroyed() const { return destroyed_; }
    // True from the Destroy call on.
    bool IsDestroyRequested() const { return destroyRequested_ || destroyed_; }

    // Destroys a GameObject (with its children and components) or one component at the end of
    // the current frame (at the end of the next frame when called between frames). A Transform
    // cannot be destroyed on its own. Null is ignored.
    static void Destroy(Object* object);
    // Destroys now. Memory is kept until the end of the frame, so an object may destroy itself.
    static void DestroyImmediate(Object* object);
    // Keeps the object's root GameObject alive across single-mode scene loads.
    static void DontDestroyOnLoad(Object* object);

    // Copies of a live object or instances of a prefab asset (defined by platform/scene, link
    // zorrin_platform_scene to use them). The copy's serialized fields are copied, references into
    // the copy point into the copy; Awake and OnEnable run once the whole copy exists. Null (with
    // one error line) for a destroyed original or a refused asset.
    static GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr,
                                   bool worldPositionStays = false);
    static GameObject* Instantiate(const Prefab& prefab, Transform* parent = nullptr,
                                   bool worldPositionStays = false);
    // A template field's prefab, or a copy of its object; null (logged) when it is unset.
    static GameObject* Instantiate(const Template& original, Transform* parent = nullptr,
                                   bool worldPositionStays = false);
    // The copy's counterpart of `original` (the same component of the copied object).
    static Component* Instantiate(const Component* original, Transform* parent = nullptr,
                                  bool worldPositionStays = false);
    template <typename T>
    requires std::is_base_of_v<Component, T>
    static T* Instantiate(const T* original, Transform* parent = nullptr,
                          bool worldPositionStays = false) {
        return dynamic_cast<T*>(
            Instantiate(static_cast<const Component*>(original), parent, worldPositionStays));
    }

    // HideFlags bits.
    int hideFlags = HideFlags::None;

    // Components of type T across the loaded scenes, in creation order.
    template <typename T>
    static std::vector<T*> FindObjectsOfType(bool includeInactive = false);
    template <typename T>
    static T* FindObjectOfType(bool includeInactive = false);

protected:
    Object();

private:
    friend class detail::Engine;
    std::string name_;
    std::uint64_t instanceId_;
    bool destroyed_ = false;
    bool destroyRequested_ = false;
};

inline bool IsAlive(const Object* object) { return object != nullptr && !object->IsDestroyed(); }

// A weak reference that reads as absent once its object is destroyed (for engine objects)
// or freed (for any other type held by std::shared_ptr). Main thread for engine objects.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // An engine object, or any object that derives from std::enable_shared_from_this and is owned
    // by a shared_ptr.
    Ref(T* object) {
        if (object == nullptr) return;
        if constexpr (std::is_base_of_v<Object, T>) {
            if (auto owner = static_cast<const Object*>(object)->weak_from_this().lock())
                ptr_ = std::shared_ptr<T>(owner, object);
        } else {
            ptr_ = object->weak_from_this();
        }
    }
    Ref(const std::shared_ptr<T>& object) : ptr_(object) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : ptr_(other.Weak()) {}

    T* Get() const {
        auto locked = ptr_.lock();
        if (!locked) return nullptr;
        if constexpr (std::is_base_of_v<Object, T>) {
            if (static_cast<const Object*>(locked.get())->IsDestroyed()) return nullptr;
        }
        return locked.get();
    }
    // A strong reference for the duration of a call (null when absent).
    std::shared_ptr<T> Lock() const { return Get() ? ptr_.lock() : nullptr; }
    bool IsAlive() const { return Get() != nullptr; }
    explicit operator bool() const { return IsAlive(); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    void Reset() { ptr_.reset(); }
    const std::weak_ptr<T>& Weak() const { return ptr_; }
    bool operator==(const Ref& other) const {
        return !ptr_.owner_before(other.ptr_) && !other.ptr_.owner_before(ptr_);
    }

    template <typename U>
    Ref<U> As() const {
        auto locked = ptr_.lock();
        if (auto cast = std::dynamic_pointer_cast<U>(locked)) return Ref<U>(cast);
        return {};
    }

private:
    std::weak_ptr<T> ptr_;
};

class Component : public Object {
public:
    ~Component() override;

    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;

    std::string Name() const override;  // the GameObject's name
    void SetName(std::string name) override;
    const std::string& Tag() const;
    bool CompareTag(std::string_view tag) const;

    // Transforms are always enabled.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool IsStarted() const { return started_; }

    template <typename T>
    T* GetComponent() const;
    template <typename T>
    std::vector<T*> GetComponents() const;
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <typename T>
    T* GetComponentInParent(bool includeInactive = false) const;

    // Starts an engine routine on this component: it runs at once to its first yield, then
    // from the frame loop's routine step. It stops when this component is destroyed or its
    // object is deactivated. Refused with an error line (empty handle) on an inactive object.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopRoutine(const Routine& routine);
    void StopAllRoutines();

    // Cancelled when this component is destroyed: pass it to frame-loop awaits owned by this
    // component.
    CancellationToken DestroyCancellationToken();

protected:
    Component();

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnApplicationFocus(bool hasFocus) { (void)hasFocus; }
    virtual void OnApplicationQuit() {}

private:
    friend class detail::Engine;
    friend struct detail::ComponentAccess;
    friend class GameObject;
    friend class Object;
    friend class Transform;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enableDelivered_ = false;  // OnEnable ran without a matching OnDisable
    bool started_ = false;
    bool startQueued_ = false;
    bool isTransform_ = false;
    std::unique_ptr<CancellationTokenSource> destroySource_;
};

enum class Space { World, Self };

// Euler angles in degrees, applied in the engine's order (z, then x, then y).
glm::quat EulerToQuat(const glm::vec3& degrees);
// Degrees in [0, 360).
glm::vec3 QuatToEuler(const glm::quat& rotation);

// Position, rotation and scale, and the object hierarchy. Space is left-handed:
// x right, y up, z forward.
class Transform final : public Component {
public:
    Transform();

    glm::vec3 LocalPosition() const { return localPosition_; }
    void SetLocalPosition(const glm::vec3& position) {
        localPosition_ = position;
        ++changeStamp_;
    }
    glm::quat LocalRotation() const { return localRotation_; }
    void SetLocalRotation(const glm::quat& rotation);
    glm::vec3 LocalScale() const { return localScale_; }
    void SetLocalScale(const glm::vec3& scale) {
        localScale_ = scale;
        ++changeStamp_;
    }
    glm::vec3 LocalEulerAngles() const { return QuatToEuler(localRotation_); }
    void SetLocalEulerAngles(const glm::vec3& degrees) { SetLocalRotation(EulerToQuat(degrees)); }

    glm::vec3 Position() const;
    void SetPosition(const glm::vec3& position);
    glm::quat Rotation() const;
    void SetRotation(const glm::quat& rotation);
    glm::vec3 EulerAngles() const { return QuatToEuler(Rotation()); }
    void SetEulerAngles(const glm::vec3& degrees) { SetRotation(EulerToQuat(degrees)); }
    void SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation);
    // World scale as the product of the local scales (exact without rotated non-uniform parents).
    glm::vec3 LossyScale() const;

    glm::vec3 Forward() const;
    glm::vec3 Right() const;
    glm::vec3 Up() const;

    glm::mat4 LocalToWorldMatrix() const;
    glm::mat4 WorldToLocalMatrix() const;
    glm::vec3 TransformPoint(const glm::vec3& point) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& point) const;
    glm::vec3 TransformDirection(const glm::vec3& direction) const;  // rotation only
    glm::vec3 InverseTransformDirection(const glm::vec3& direction) const;
    glm::vec3 TransformVector(const glm::vec3& vector) const;  // rotation and scale
    glm::vec3 InverseTransformVector(const glm::vec3& vector) const;

    void Translate(const glm::vec3& translation, Space relativeTo = Space::Self);
    void Rotate(const glm::vec3& eulerDegrees, Space relativeTo = Space::Self);
    void LookAt(const glm::vec3& worldPosition, const glm::vec3& worldUp = glm::vec3(0, 1, 0));

    Transform* Parent() const { return parent_; }
    // Reparents (null: to the scene root). With worldPositionStays the world pose is kept.
    // Refused when it would make a cycle.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* Root() const;
    int ChildCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;  // null when out of range
    // Descendant by a "/"-separated path of names, e.g. "Panel/Button"; null when absent.
    Transform* Find(std::string_view path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    bool IsChildOf(const Transform* ancestor) const;  // true for itself
    void DetachChildren();

    // Grows with every change of any transform's pose or parent, so that caches of
    // world poses (the physics index) can tell when to refresh. Main thread.
    static std::uint64_t ChangeStamp() { return changeStamp_; }

private:
    friend class detail::Engine;
    friend class GameObject;
    static inline std::uint64_t changeStamp_ = 0;
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
};

class GameObject final : public Object {
    struct Key {};

public:
    explicit GameObject(Key);
    ~GameObject() override;

    // A new active object in the active scene (or under `parent`, in its scene).
    static GameObject* Create(std::string name = "New Game Object", Transform* parent = nullptr);
    // The first active object with that name, in creation order.
    static GameObject* Find(std::string_view name);
    static GameObject* FindWithTag(std::string_view tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

    Transform* transform() const { return transform_; }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);
    int Layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    Scene GetScene() const;

    // Adds a component built with `args`. Awake and OnEnable run now when the object is active
    // (deferred while a scene is being built). Null on a destroyed object.
    template <typename T, typename... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        static_assert(!std::is_same_v<T, Transform>, "every GameObject already has a Transform");
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        return Attach(std::move(component)) ? raw : nullptr;
    }

    template <typename T>
    T* GetComponent() const {
        for (const auto& c : components_) {
            if (c->IsDestroyed()) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        }
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (const auto& c : components_) {
            if (c->IsDestroyed()) continue;
            if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
        }
        return found;
    }
    template <typename T>
    bool TryGetComponent(T*& out) const {
        out = GetComponent<T>();
        return out != nullptr;
    }
    // Depth-first, this object first; objects inactive in the hierarchy are skipped unless asked
    // for.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        VisitHierarchy(includeInactive, [&](Component* c) {
            found = dynamic_cast<T*>(c);
            return found == nullptr;
        });
        return found;
    }
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> found;
        VisitHierarchy(includeInactive, [&](Component* c) {
            if (auto* t = dynamic_cast<T*>(c)) found.push_back(t);
            return true;
        });
        return found;
    }
    // This object first, then its ancestors.
    template <typename T>
    T* GetComponentInParent(bool includeInactive = false) const {
        for (const GameObject* o = this; o != nullptr; o = o->ParentObject()) {
            if (!includeInactive && !o->ActiveInHierarchy()) continue;
            if (auto* t = o->GetComponent<T>()) return t;
        }
        return nullptr;
    }

    std::vector<Component*> Components() const;

    // Calls `visit` for each live component of this object and its descendants (depth-first)
    // until it returns false.
    void VisitHierarchy(bool includeInactive, const std::function<bool(Component*)>& visit) const;
    GameObject* ParentObject() const;

private:
    friend class detail::Engine;
    friend class detail::LifecycleHold;
    friend class Object;
    bool Attach(std::shared_ptr<Component> component);

    bool lifecycleHeld_ = false;

    Transform* transform_ = nullptr;
    std::vector<std::shared_ptr<Component>> components_;
    bool activeSelf_ = true;
    int layer_ = 0;
    std::string tag_ = "Untagged";
    int scene_ = 0;  // handle of the scene this object's root belongs to
};

namespace detail {
// Holds Awake and OnEnable of the objects it is given until Release (or its end), then
// wakes the active ones in creation order, as a scene build does. For instantiation.
class LifecycleHold {
public:
    LifecycleHold() = default;
    LifecycleHold(const LifecycleHold&) = delete;
    LifecycleHold& operator=(const LifecycleHold&) = delete;
    ~LifecycleHold() { Release(); }
    void Add(GameObject* object);
    void Release();

private:
    std::vector<Ref<GameObject>> objects_;
};

// Every live component across the loaded scenes in creation order, until `visit` returns false.
void VisitAllComponents(bool includeInactive, const std::function<bool(Component*)>& visit);
}  // namespace detail

template <typename T>
std::vector<T*> Object::FindObjectsOfType(bool includeInactive) {
    static_assert(std::is_base_of_v<Component, T>, "FindObjectsOfType finds components");
    std::vector<T*> found;
    detail::VisitAllComponents(includeInactive, [&](Component* c) {
        if (auto* t = dynamic_cast<T*>(c)) found.push_back(t);
        return true;
    });
    return found;
}

template <typename T>
T* Object::FindObjectOfType(bool includeInactive) {
    static_assert(std::is_base_of_v<Component, T>, "FindObjectOfType finds components");
    T* found = nullptr;
    detail::VisitAllComponents(includeInactive, [&](Component* c) {
        found = dynamic_cast<T*>(c);
        return found == nullptr;
    });
    return found;
}

template <typename T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}
template <typename T>
std::vector<T*> Component::GetComponents() const {
    return gameObject_ ? gameObject_->GetComponents<T>() : std::vector<T*>{};
}
template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return gameObject_ ? gameObject_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <typename T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
    return gameObject_ ? gameObject_->GetComponentsInChildren<T>(includeInactive)
                       : std::vector<T*>{};
}
template <typename T>
T* Component::GetComponentInParent(bool includeInactive) const {
    return gameObject_ ? gameObject_->GetComponentInParent<T>(includeInactive) : nullptr;
}

}  // namespace Kinet

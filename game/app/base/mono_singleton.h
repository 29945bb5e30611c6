#pragma once
// Base of the game's managers that are scene components: the first component of
// a type registers itself as the instance, a second one logs an error and
// removes its object. Main thread only.
#include <functional>
#include <string>

#include "game/app/base/nuvix_debug.h"
#include "kinet/objects.h"
#include "kinet/type_registry.h"

// Builds the object of an instantiable asset ("AudioManager", "EffectManager") by address: a
// factory registered in code (tests), else the prefab asset at that address (or at the address
// with ".prefab" appended). An address with neither logs an error.
class PrefabFactories {
public:
    using Factory = std::function<Kinet::GameObject*()>;
    static void Register(const std::string& address, Factory factory);
    static void Unregister(const std::string& address);
    // The new object, or nullptr (logged) when there is no such asset or it is refused.
    static Kinet::GameObject* Instantiate(const std::string& address);
};

template <typename T>
class MonoSingleton : public Kinet::Component {
public:
    // The registered instance, or nullptr (also once its object has been destroyed).
    static T* Instance() { return Registered().Get(); }

    // The registered instance; else an existing component of T in the loaded scenes;
    // else a new object named after T carrying a new T.
    static T* GetOrCreateInstance(bool dontDestroyWhenLoad) {
        if (T* instance = Instance()) return instance;
        if (T* existing = Kinet::Object::FindObjectOfType<T>(true)) {
            existing->Register();
            return existing;
        }
        Kinet::GameObject* object = Kinet::GameObject::Create(Kinet::TypeRegistry::NameOf<T>());
        T* created = object->AddComponent<T>();  // registers itself in Awake
        if (!created) return nullptr;
        if (dontDestroyWhenLoad) Kinet::Object::DontDestroyOnLoad(object);
        created->DontDestroyWhenLoad = dontDestroyWhenLoad;
        created->Register();
        return created;
    }

    // Instantiates the asset at `path` and returns its T component (nullptr when the
    // asset cannot be made or carries no T).
    static T* CreateInstanceFromResourcePath(const std::string& path) {
        Kinet::GameObject* object = PrefabFactories::Instantiate(path);
        return object ? object->GetComponent<T>() : nullptr;
    }

    // Keep the object alive across scene loads; set by the scene or asset that holds it.
    bool DontDestroyWhenLoad = false;

protected:
    MonoSingleton() = default;

    virtual void OnAwake() {}

    void Awake() override {
        T* registered = Instance();
        if (registered && registered != static_cast<T*>(this)) {
            NuvixDebug::LogError("Another instance: " + registered->Name() + ", instanceID: " +
                                 std::to_string(registered->InstanceId()) + " exists, destroy self!!!");
            Kinet::Object::Destroy(gameObject());
            return;
        }
        Register();
    }

    // Subclasses that override it call this one.
    void OnDestroy() override {
        if (Registered().Get() == static_cast<T*>(this)) Registered().Reset();
    }

private:
    void Register() {
        if (_isInitialized) return;
        _isInitialized = true;
        Registered() = Kinet::Ref<T>(static_cast<T*>(this));
        if (DontDestroyWhenLoad) Kinet::Object::DontDestroyOnLoad(gameObject());
        OnAwake();
    }

    static Kinet::Ref<T>& Registered() {
        static Kinet::Ref<T> instance;
        return instance;
    }

    bool _isInitialized = false;
};

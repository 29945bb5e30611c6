#pragma once
// Assets by address over the read-only assets folder.
//
// Catalogue: every file under the asset root is addressable by its path relative to the root,
// with "/" between folders ("Languages/StringDescription.json"). An optional "catalog.json" at
// the root adds labels and extra addresses:
//   {"entries": [{"address": "UI/Toast", "file": "UI/UIToast.prefab", "labels": ["ui"]}, ...]}
// "file" defaults to the address; an entry for an existing path only adds its labels.
//
// Addresses (and catalogue files) must stay inside the root: empty addresses, absolute paths,
// ".." or "." parts, empty parts, backslashes and NUL characters are refused with AssetError,
// and so is a path whose real location (after symbolic links) leaves the root.
//
// Loading is synchronous behind the handle: a handle is complete when returned.
//
// Typed loads: a library registers each type it can make from an asset once, at start-up,
// with its name, the file extensions Resources::Load tries, and a loader:
//   Assets::RegisterType<AudioClip>("AudioClip", {".wav", ".ogg"},
//       [](const std::string& address) { return DecodeClip(Assets::LoadBytes(address)); });
// A loader throws AssetError for a refused asset. Assets::LoadAsset<T>(address) then gives one
// shared instance per address and type while any handle to it is held (a load after the last
// release makes a new one); Assets::LoadCached<T> (Resources::Load, references from other assets)
// keeps its instance cached until UnloadUnusedAssets finds nobody else holds it. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace Kinet {

class GameObject;
class Transform;

class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The loaded content of one asset.
struct TextAsset {
    std::string address;
    std::vector<std::uint8_t> bytes;
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

enum class AsyncOperationStatus { None, Succeeded, Failed };

// A load's handle. Copies share the load; Release through any copy ends it for all.
template <typename T>
class AssetHandle {
public:
    AssetHandle() = default;

    // True from the load until it is released (a failed load is valid until released too).
    bool IsValid() const { return state_ && !state_->released; }
    bool IsDone() const { return IsValid(); }
    AsyncOperationStatus Status() const {
        if (!IsValid()) return AsyncOperationStatus::None;
        return state_->error.empty() ? AsyncOperationStatus::Succeeded : AsyncOperationStatus::Failed;
    }
    // Why the load failed ("" when it did not).
    std::string Error() const { return state_ ? state_->error : std::string("invalid asset handle"); }

    // The result; throws AssetError when the load failed or the handle is not valid.
    const T& Result() const {
        if (!state_) throw AssetError("invalid asset handle");
        if (state_->released) throw AssetError("asset handle used after Release: " + state_->name);
        if (!state_->error.empty()) throw AssetError(state_->error);
        return state_->value;
    }
    const T& WaitForCompletion() const { return Result(); }

    // Ends the load and frees its content. Releasing twice is an error (logged), not a crash.
    void Release();

    // `onRelease` runs once, at Release.
    static AssetHandle Succeeded(std::string name, T value, std::function<void()> onRelease = {}) {
        AssetHandle h;
        h.state_ = std::make_shared<State>(
            State{std::move(name), std::move(value), {}, false, std::move(onRelease)});
        return h;
    }
    static AssetHandle Failed(std::string name, std::string error) {
        AssetHandle h;
        h.state_ = std::make_shared<State>(State{std::move(name), T{}, std::move(error), false, {}});
        return h;
    }

private:
    struct State {
        std::string name;
        T value;
        std::string error;
        bool released;
        std::function<void()> onRelease;
    };
    std::shared_ptr<State> state_;
};

namespace detail {
void LogAssetReleaseTwice(const std::string& name);
}

template <typename T>
void AssetHandle<T>::Release() {
    if (!state_) {
        detail::LogAssetReleaseTwice("(invalid handle)");
        return;
    }
    if (state_->released) {
        detail::LogAssetReleaseTwice(state_->name);
        return;
    }
    state_->released = true;
    state_->value = T{};
    if (auto onRelease = std::move(state_->onRelease)) onRelease();
}

// How a type's failed loads are logged: sounds are optional, so a missing clip only warns.
enum class AssetFailureLog { Error, Warning };

namespace detail {
using AssetLoader = std::function<std::shared_ptr<void>(const std::string& address)>;
void RegisterAssetType(std::type_index type, std::string name, std::vector<std::string> extensions,
                       AssetLoader load, AssetFailureLog failureLog = AssetFailureLog::Error);
bool IsAssetTypeRegistered(std::type_index type);
std::string AssetTypeName(std::type_index type);
std::vector<std::string> AssetTypeExtensions(std::type_index type);
// The shared instance; `handle` counts one more holder released by ReleaseTypedAsset,
// otherwise the instance stays cached. Throws AssetError.
std::shared_ptr<void> AcquireTypedAsset(const std::type_info& type, std::string_view address, bool handle);
void ReleaseTypedAsset(std::type_index type, const std::string& address, const std::shared_ptr<void>& instance);
void LogAssetError(const std::string& message);
void LogAssetFailure(std::type_index type, const std::string& message);  // at the type's level
// The address a cached instance was loaded from ("" when it is not cached).
std::string FindTypedAssetAddress(const void* instance);
}  // namespace detail

class Assets {
public:
    // The asset root; by default Application::AssetsPath(). Setting it drops the catalogue.
    static void SetRoot(std::string root);
    static std::string Root();
    // Drops the catalogue so that the next call reads the folder again.
    static void Refresh();

    // Checks an address and gives the file it names; throws AssetError for a refused or
    // unknown address.
    static std::string ResolvePath(std::string_view address);
    // Throws AssetError when the address is refused (whether or not the asset exists).
    static void ValidateAddress(std::string_view address);

    static bool Exists(std::string_view address);  // false for refused addresses too
    static std::vector<std::string> AddressesWithLabel(std::string_view label);  // sorted
    static std::vector<std::string> AllAddresses();                              // sorted

    static AssetHandle<TextAsset> Load(std::string_view address);
    static AssetHandle<std::vector<TextAsset>> LoadAllWithLabel(std::string_view label);
    // Direct reads, at most FileSystem::kTextReadLimit bytes; throw AssetError.
    static std::string LoadText(std::string_view address);
    static std::vector<std::uint8_t> LoadBytes(std::string_view address);

    static constexpr const char* kCatalogFile = "catalog.json";

    // Typed loads (see the top of this file).
    template <typename T>
    static void RegisterType(std::string name, std::vector<std::string> extensions,
                             std::function<std::shared_ptr<T>(const std::string& address)> load,
                             AssetFailureLog failureLog = AssetFailureLog::Error) {
        detail::RegisterAssetType(
            std::type_index(typeid(T)), std::move(name), std::move(extensions),
            [load = std::move(load)](const std::string& address) {
                return std::static_pointer_cast<void>(load(address));
            },
            failureLog);
    }
    template <typename T>
    static bool IsTypeRegistered() {
        return detail::IsAssetTypeRegistered(std::type_index(typeid(T)));
    }
    template <typename T>
    static std::string TypeName() {
        return detail::AssetTypeName(std::type_index(typeid(T)));
    }
    // A failed load logs one line (an error unless the type was registered to warn) and gives
    // a failed handle.
    template <typename T>
    static AssetHandle<std::shared_ptr<T>> LoadAsset(std::string_view address) {
        const std::type_index type(typeid(T));
        const std::string name(address);
        std::shared_ptr<T> instance;
        try {
            instance = std::static_pointer_cast<T>(detail::AcquireTypedAsset(typeid(T), address, true));
        } catch (const std::exception& e) {
            detail::LogAssetFailure(type, e.what());
            return AssetHandle<std::shared_ptr<T>>::Failed(name, e.what());
        }
        std::shared_ptr<void> erased = instance;
        return AssetHandle<std::shared_ptr<T>>::Succeeded(
            name, std::move(instance),
            [type, name, erased] { detail::ReleaseTypedAsset(type, name, erased); });
    }
    // The cached instance; throws AssetError.
    template <typename T>
    static std::shared_ptr<T> LoadCached(std::string_view address) {
        return std::static_pointer_cast<T>(
            detail::AcquireTypedAsset(typeid(T), address, false));
    }
    // Drops cached instances that no handle and no one else holds; returns how many.
    static int UnloadUnusedAssets();

    // Instantiates the prefab at `address` under `parent` (defined by platform/scene: link
    // zorrin_platform_scene). Complete on return; Result is the instance's root. A refused
    // prefab gives a failed handle and one error line.
    static AssetHandle<GameObject*> InstantiateAsync(std::string_view address, Transform* parent = nullptr);
    // Destroys the instance and releases its handle; false (logged) for a handle that is not valid.
    static bool ReleaseInstance(AssetHandle<GameObject*>& handle);
};

// Assets under "Resources/": Load<T>("Prefabs/BannerView") is the asset at
// "Resources/Prefabs/BannerView" plus the first of T's extensions that exists.
class Resources {
public:
    // Null with an error line when there is none or it is refused.
    template <typename T>
    static std::shared_ptr<T> Load(std::string_view name) {
        const std::type_index type(typeid(T));
        try {
            return std::static_pointer_cast<T>(
                detail::AcquireTypedAsset(typeid(T), FindAddress(type, name), false));
        } catch (const std::exception& e) {
            detail::LogAssetFailure(type, e.what());
            return nullptr;
        }
    }
    static int UnloadUnusedAssets() { return Assets::UnloadUnusedAssets(); }

private:
    // Throws AssetError when no file of the type is there.
    static std::string FindAddress(std::type_index type, std::string_view name);
};

}  // namespace Kinet

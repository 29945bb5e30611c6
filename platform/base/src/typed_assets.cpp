// Typed loads: the registry of loadable types and the cache of shared instances.
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/type_registry.h"

namespace Kinet {
namespace {

struct TypeEntry {
    std::string name;
    // The order matters: Resources::FindAddress takes the first extension that exists.
    std::vector<std::string> extensions;
    detail::AssetLoader load;
    AssetFailureLog failureLog = AssetFailureLog::Error;
};

struct CacheEntry {
    std::shared_ptr<void> value;
    // Counts the acquisitions made with handle set that have not been released. An entry with no
    // handles left stays only if cached is set.
    int handles = 0;
    bool cached = false;  // kept until UnloadUnusedAssets
};

using Key = std::pair<std::type_index, std::string>;

struct TypedAssets {
    // Recursive: a loader loads what its asset refers to (a sprite its texture, a prefab its
    // nested prefabs).
    std::recursive_mutex mutex;
    std::unordered_map<std::type_index, TypeEntry> types;
    std::map<Key, CacheEntry> cache;
    // Keys whose loader is running now. The lock is held during a load, so they all belong to one
    // thread's chain of nested loads.
    std::set<Key> loading;
};

TypedAssets& state() {
    static TypedAssets* s = [] {
        auto* made = new TypedAssets();
        // Put straight into the map: RegisterAssetType calls state(), which would re-enter the
        // initialization of s.
        made->types.emplace(std::type_index(typeid(TextAsset)),
                            TypeEntry{"TextAsset", {".txt", ".json", ".bytes", ".csv"}, [](const std::string& address) {
                                          return std::static_pointer_cast<void>(std::make_shared<TextAsset>(
                                              TextAsset{address, Assets::LoadBytes(address)}));
                                      }});
        return made;
    }();
    return *s;
}

// The caller holds the lock. An unregistered type gets its raw C++ name.
std::string nameOf(const TypedAssets& s, std::type_index type) {
    const auto it = s.types.find(type);
    return it == s.types.end() ? std::string(type.name()) : it->second.name;
}

}  // namespace

namespace detail {

void RegisterAssetType(std::type_index type, std::string name, std::vector<std::string> extensions,
                       AssetLoader load, AssetFailureLog failureLog) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Registering a type again replaces its loader and extensions, but instances already in the
    // cache stay.
    s.types[type] = TypeEntry{std::move(name), std::move(extensions), std::move(load), failureLog};
}

bool IsAssetTypeRegistered(std::type_index type) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.types.count(type) != 0;
}

std::string AssetTypeName(std::type_index type) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return nameOf(s, type);
}

std::vector<std::string> AssetTypeExtensions(std::type_index type) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.types.find(type);
    return it == s.types.end() ? std::vector<std::string>{} : it->second.extensions;
}

// Returns the shared instance for a type and address, loading it on the first request. The lock is
// held throughout, so a second thread that wants the same asset waits and then finds it in the
// cache.
std::shared_ptr<void> AcquireTypedAsset(const std::type_info& info, std::string_view address, bool handle) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const std::type_index type(info);
    const auto typeIt = s.types.find(type);
    if (typeIt == s.types.end()) {
        throw AssetError("cannot load \"" + EscapeForLog(address) + "\" as " + TypeRegistry::SimpleName(info) +
                         ": no loader is registered for that type");
    }
    Assets::ValidateAddress(address);
    Key key{type, std::string(address)};
    // An entry can be held both ways at once: a handle request adds to the count, a plain one sets
    // the cached flag.
    if (auto it = s.cache.find(key); it != s.cache.end()) {
        if (handle) {
            ++it->second.handles;
        } else {
            it->second.cached = true;
        }
        return it->second.value;
    }
    // If prefab A loads B and B loads A, the second request for A finds its key still here and
    // throws instead of recursing without end.
    if (!s.loading.insert(key).second) {
        throw AssetError(key.second + ": refers to itself through other assets");
    }
    std::shared_ptr<void> value;
    try {
        // Copy: a loader may register further types.
        const AssetLoader load = typeIt->second.load;
        value = load(key.second);
    } catch (...) {
        // Without this a failed load would leave its key behind, and the next try would be
        // reported as a cycle.
        s.loading.erase(key);
        throw;
    }
    s.loading.erase(key);
    // Looks the name up afresh, because typeIt may no longer be valid if the loader registered
    // types.
    if (!value) throw AssetError(key.second + ": the " + nameOf(s, type) + " loader made nothing");
    s.cache[key] = CacheEntry{value, handle ? 1 : 0, !handle};
    return value;
}

void ReleaseTypedAsset(std::type_index type, const std::string& address, const std::shared_ptr<void>& instance) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.cache.find(Key{type, address});
    // The entry may have been replaced after an unload; only its own handles count down.
    if (it == s.cache.end() || it->second.value != instance) return;
    // With one handle and cached false the entry goes now; with cached true it stays for
    // UnloadUnusedAssets.
    if (--it->second.handles <= 0 && !it->second.cached) s.cache.erase(it);
}

void LogAssetError(const std::string& message) { Debug::LogError("Assets: " + message); }

void LogAssetFailure(std::type_index type, const std::string& message) {
    bool warn = false;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        const auto it = s.types.find(type);
        warn = it != s.types.end() && it->second.failureLog == AssetFailureLog::Warning;
    }
    // Logs after the lock is released. A type that isn't registered logs an error.
    if (warn) Debug::LogWarning("Assets: " + message);
    else LogAssetError(message);
}

// Searches the whole cache by pointer. Null finds nothing, since AcquireTypedAsset refuses empty
// values.
std::string FindTypedAssetAddress(const void* instance) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& [key, entry] : s.cache) {
        if (entry.value.get() == instance) return key.second;
    }
    return {};
}

}  // namespace detail

int Assets::UnloadUnusedAssets() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    int dropped = 0;
    // Rounds: dropping a sprite can leave its texture held by nobody.
    for (bool again = true; again;) {
        again = false;
        for (auto it = s.cache.begin(); it != s.cache.end();) {
            // A use count of 1 is the cache's own reference. The cached flag does not protect an
            // entry here.
            if (it->second.handles <= 0 && it->second.value.use_count() == 1) {
                it = s.cache.erase(it);
                ++dropped;
                again = true;
            } else {
                ++it;
            }
        }
    }
    return dropped;
}

// For a TextAsset named "notes" this tries Resources/notes.txt, then .json, .bytes and .csv. The
// bare address is tried only for a type without extensions, which includes one that isn't
// registered.
std::string Resources::FindAddress(std::type_index type, std::string_view name) {
    const std::string base = "Resources/" + std::string(name);
    const auto extensions = detail::AssetTypeExtensions(type);
    for (const auto& extension : extensions) {
        if (Assets::Exists(base + extension)) return base + extension;
    }
    if (extensions.empty() && Assets::Exists(base)) return base;
    throw AssetError("Resources: no " + detail::AssetTypeName(type) + " at \"" + EscapeForLog(base) + "\"");
}

}  // namespace Kinet

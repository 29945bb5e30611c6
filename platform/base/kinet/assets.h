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
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kinet {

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

    static AssetHandle Succeeded(std::string name, T value) {
        AssetHandle h;
        h.state_ = std::make_shared<State>(State{std::move(name), std::move(value), {}, false});
        return h;
    }
    static AssetHandle Failed(std::string name, std::string error) {
        AssetHandle h;
        h.state_ = std::make_shared<State>(State{std::move(name), T{}, std::move(error), false});
        return h;
    }

private:
    struct State {
        std::string name;
        T value;
        std::string error;
        bool released;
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
}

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
};

}  // namespace Kinet

#pragma once
// Local storage helpers of the family core: a typed view of one key of the engine's
// preference store, and one record kept as a JSON file named by its key directly in
// the persistent data folder.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "analytics/core/k.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"

namespace Kordane::Core::Model {

template <typename T>
class IProvider {
public:
    virtual ~IProvider() = default;
    virtual T Data() const = 0;
    virtual void SetData(T value) = 0;
};

// The 32-bit integer, float, boolean and text views of one preference key at once.
class PlayerPrefsProvider {
public:
    explicit PlayerPrefsProvider(std::string key) : Key(std::move(key)) {}

    std::string Key;
    static constexpr std::int32_t DefaultInt = 0;
    float DefaultFloat = 0.0f;
    bool DefaultBool = false;
    static constexpr const char* DefaultString = "";

    std::int32_t IntData() const;
    void SetIntData(std::int32_t value) const;
    float FloatData() const;
    void SetFloatData(float value) const;
    // Stored as the integer 1 or 0.
    bool BoolData() const;
    void SetBoolData(bool value) const;
    std::string StringData() const;
    void SetStringData(const std::string& value) const;
};

template <typename T>
class IStorage {
public:
    virtual ~IStorage() = default;
    virtual std::string Key() const = 0;
    virtual T Load() = 0;
};

namespace detail {
// The file side of a JSON storage: checked path, reads, damaged files moved aside, and
// one coalescing background writer per file (the newest snapshot by sequence wins).
class StorageFile {
public:
    // Throws std::invalid_argument for a key that is not a plain file name.
    static std::string PathOf(const std::string& key);
    // The file's text, or none when there is no file; FileTooLargeError past 16 MiB.
    static std::optional<std::string> Read(const std::string& path);
    // Moves a damaged file aside as <path>.corrupt (replacing an older one) with an error line.
    static void SetAside(const std::string& path, const std::string& reason);
    // A new snapshot number; later snapshots have larger ones.
    static std::uint64_t NextSequence();
    // Queues the text of snapshot `seq` for the file and returns at once; a snapshot older
    // than one already queued or written is dropped.
    static void Write(const std::string& path, std::uint64_t seq, std::string text);
    // Waits until every queued write of every storage file has finished.
    static void FlushAll();
};
}  // namespace detail

class StorageExtension {
public:
    template <typename T>
    static std::string StoragePath(const IStorage<T>& storage) {
        return detail::StorageFile::PathOf(storage.Key());
    }
    template <typename T>
    static bool Exists(const IStorage<T>& storage);
};

// A record saved often may write its JSON text itself (found by argument-dependent lookup),
// sparing the main thread a document tree per save; the text must read back like to_json's.
template <typename T>
concept WritesJsonText = requires(const T& record, std::string& out) { WriteJsonText(record, out); };

// One record of type T (default-constructible, with nlohmann to_json/from_json) kept in
// the file named by Key under the persistent data folder; no extension is added.
template <typename T>
class JsonStorage : public IStorage<T> {
public:
    explicit JsonStorage(std::string key) : key_(std::move(key)) { detail::StorageFile::PathOf(key_); }

    std::string Key() const override { return key_; }
    void SetKey(std::string key) {
        detail::StorageFile::PathOf(key);
        key_ = std::move(key);
    }

    // Made on first access by Load, once even under concurrent first reads.
    T& Data() {
        std::call_once(*once_, [this] { data_.emplace(Load()); });
        return *data_;
    }
    // Replaces the lazy holder: the next Data() loads again.
    void ResetData() {
        once_ = std::make_unique<std::once_flag>();
        data_.reset();
    }

    T Load() override {
        const std::string path = detail::StorageFile::PathOf(key_);
        std::optional<std::string> text;
        try {
            text = detail::StorageFile::Read(path);
        } catch (const Kinet::FileTooLargeError& e) {
            detail::StorageFile::SetAside(path, e.what());
            return Make();
        }
        if (!text) return Make();
        K::Log("Load: " + *text, GS::LogLevel::Debug);
        try {
            auto parsed = Kinet::Json::Parse(*text);
            if (parsed.is_null()) {
                detail::StorageFile::SetAside(path, "it holds no record");
                return Make();
            }
            return parsed.template get<T>();
        } catch (const std::exception& e) {
            Kinet::Debug::LogException(e);
            detail::StorageFile::SetAside(path, e.what());
            return Make();
        }
    }

    // Serialises on the calling thread; the file is written in the background, atomically.
    void Save() {
        try {
            const std::uint64_t seq = detail::StorageFile::NextSequence();
            std::string text;
            if constexpr (WritesJsonText<T>) {
                WriteJsonText(Data(), text);
            } else {
                text = nlohmann::json(Data()).dump();
            }
            if (auto logger = K::Logger(); logger && GS::Passes(GS::LogLevel::Debug, logger->Mask()))
                logger->Log("Save: " + text, GS::LogLevel::Debug);
            detail::StorageFile::Write(detail::StorageFile::PathOf(key_), seq, std::move(text));
        } catch (const std::exception& e) {
            Kinet::Debug::LogException(e);
        }
    }

    std::function<T()> Create;

private:
    T Make() {
        if (Create) {
            K::Log("Load : Create", GS::LogLevel::Debug);
            return Create();
        }
        K::Log("Load : New", GS::LogLevel::Debug);
        return T{};
    }

    std::string key_;
    std::unique_ptr<std::once_flag> once_ = std::make_unique<std::once_flag>();
    std::optional<T> data_;
};

template <typename T>
bool StorageExtension::Exists(const IStorage<T>& storage) {
    return Kinet::FileSystem::FileExists(StoragePath(storage));
}

}  // namespace Kordane::Core::Model

/*
 * Maps a key, made of the interface's kind and the archive name, to one loader, and builds the
 * archive through the matching creator when the key is absent. A synchronous open stores an entry
 * that is already loaded. An asynchronous one stores a pending entry before it waits, so other
 * opens of the key join the same load, and swaps in a completed entry afterwards. Creators are
 * found by a string at run time, then cast to the class that CreatorOf names at compile time.
 */
#pragma once
// The archive registry: opens an archive of a requested kind for a name, loads it
// (synchronously, or on a worker with the rest on the main thread), caches it for
// the rest of the process, and deletes or releases it. Main thread only.
//
//   auto profile = Archives::GetJsonArchive<UserProfile>("analysis_user_profile");
//   auto& v = profile->MemoryValue(); if (!v) v.emplace(); v->days++; profile->Save();
//   auto prefs = Archives::GetArchive<IPreferenceArchive>("analysis_send_time");
#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kinet/task.h"
#include "persistence/archive/archive.h"
#include "persistence/archive/archive_name.h"
#include "persistence/archive/errors.h"
#include "persistence/archive/object_archives.h"
#include "persistence/archive/runtime_checker.h"
#include "persistence/archive/sqlite_archive.h"
#include "persistence/prefs/preference_archive.h"

namespace Terravel::Archive {

// ---- cache entries ----

class ILoader {
public:
    // The cache holds entries by this base, and an open tells their state by casting to
    // IAsyncLoader or ICompletedLoader; an entry that is neither makes it throw NotSupportedError.
    virtual ~ILoader() = default;
    virtual std::string FilePath() const = 0;
    // The archive the entry stands for, loaded or not.
    virtual std::shared_ptr<IArchive> Archive() const = 0;
};

class ICompletedLoader : public ILoader {
public:
    virtual std::shared_ptr<IArchive> Value() = 0;
};

// Wraps an archive without loading it, so whoever builds one directly must have finished the load
// first, as WhenCompleted does by calling Value.
class CompletedLoader : public ICompletedLoader {
public:
    explicit CompletedLoader(std::shared_ptr<IArchive> archive) : _value(std::move(archive)) {}
    std::string FilePath() const override { return _value->FilePath(); }
    std::shared_ptr<IArchive> Archive() const override { return _value; }
    std::shared_ptr<IArchive> Value() override { return _value; }

protected:
    std::shared_ptr<IArchive> _value;
};

// A loaded archive opened synchronously: construction loads it on the calling thread.
class SyncLoader final : public CompletedLoader {
public:
    explicit SyncLoader(std::shared_ptr<IArchive> archive);
};

// A pending entry. Wait on LoadingTask first, then call Value on the main thread, because that
// call may change the archive.
class IAsyncLoader : public ILoader {
public:
    virtual Kinet::Task<std::any> LoadingTask() const = 0;
    // The archive, after running the post-load step if nobody has; rethrows a failed load.
    virtual std::shared_ptr<IArchive> Value() = 0;
    // Runs Value first, so the returned entry stands for a loaded archive; after a failed load it
    // throws and makes no entry.
    virtual std::shared_ptr<CompletedLoader> WhenCompleted() = 0;
};

// An archive whose background load is under way; construction starts it.
class AsyncLoader final : public IAsyncLoader {
public:
    explicit AsyncLoader(std::shared_ptr<IArchive> archive);
    std::string FilePath() const override { return _value->FilePath(); }
    std::shared_ptr<IArchive> Archive() const override { return _value; }
    Kinet::Task<std::any> LoadingTask() const override { return _loadingTask; }
    std::shared_ptr<IArchive> Value() override;
    std::shared_ptr<CompletedLoader> WhenCompleted() override;
    // The files were deleted while loading: the post-load step applies nothing.
    void Discard() { _discard = true; }

private:
    std::shared_ptr<IArchive> _value;
    Kinet::Task<std::any> _loadingTask;
    // Turns true once Value has taken a successful result, after which Value just returns the
    // archive. After a failed load it stays false.
    bool _postResult = false;
    // Has an effect only if set before the post-load step runs.
    bool _discard = false;
};

// ---- creators ----

class IArchiveCreator {
public:
    // There is no create method here, since one templated on the archive type cannot be virtual;
    // callers cast down to the concrete creator. The virtual destructor makes that dynamic_cast
    // possible and lets the table delete through this base.
    virtual ~IArchiveCreator() = default;
};

class IObjectArchiveCreator : public IArchiveCreator {};

namespace detail {

// Throws where a plain pointer cast would give null. Cache keys leave out the stored type, so
// opening "profile" as IJsonArchive<A> and later as IJsonArchive<B> reaches the same entry and is
// stopped here.
template <typename T>
std::shared_ptr<T> CastArchive(std::shared_ptr<IArchive> archive) {
    auto typed = std::dynamic_pointer_cast<T>(archive);
    if (!typed) {
        throw InvalidCastError("Unable to cast the archive " + (archive ? archive->FilePath() : std::string()) +
                               " to " + TypeFullName(typeid(T)) + ".");
    }
    return typed;
}

}  // namespace detail

// CreateInstance takes the stored type from T, while CreateObjectInstance takes it from the caller
// and returns the common base. Both get the bare name and append the extension: JsonArchiveCreator
// turns "profile" into "profile.json".
#define ZORRIN_OBJECT_CREATOR(Creator, Interface, Archive, Extension)                       \
    class Creator final : public IObjectArchiveCreator {                                    \
    public:                                                                                 \
        template <typename T>                                                               \
        std::shared_ptr<T> CreateInstance(const std::string& archive) {                     \
            return detail::CastArchive<T>(CreateObjectInstance<typename T::StoredType>(archive)); \
        }                                                                                   \
        template <typename TGen>                                                            \
        std::shared_ptr<IObjectArchive<TGen>> CreateObjectInstance(const std::string& archive) { \
            return std::make_shared<Archive<TGen>>(archive + Extension);                    \
        }                                                                                   \
    };

// These five extensions differ, so one name can be open as several kinds without sharing a file:
// "profile" gives profile.xml for IXmlArchive and profile.xxml for IDataContractArchive.
ZORRIN_OBJECT_CREATOR(BinaryArchiveCreator, IBinaryArchive, BinaryArchive, ".bin")
ZORRIN_OBJECT_CREATOR(DataContractArchiveCreator, IDataContractArchive, DataContractArchive, ".xxml")
ZORRIN_OBJECT_CREATOR(DcjArchiveCreator, IDataContractJsonArchive, DataContractJsonArchive, ".xjson")
ZORRIN_OBJECT_CREATOR(JsonArchiveCreator, IJsonArchive, JsonArchive, ".json")
ZORRIN_OBJECT_CREATOR(XmlArchiveCreator, IXmlArchive, XmlArchive, ".xml")

#undef ZORRIN_OBJECT_CREATOR

#define ZORRIN_PLAIN_CREATOR(Creator, Archive, Extension)                                   \
    class Creator final : public IArchiveCreator {                                          \
    public:                                                                                 \
        template <typename T>                                                               \
        std::shared_ptr<T> CreateInstance(const std::string& archive) {                     \
            std::shared_ptr<IArchive> built = std::make_shared<Archive>(archive + Extension); \
            auto typed = std::dynamic_pointer_cast<T>(built);                               \
            if (!typed)                                                                     \
                throw InvalidOperationError("Can't create " + TypeFullName(typeid(T)) + " in " #Creator "!"); \
            return typed;                                                                   \
        }                                                                                   \
    };

ZORRIN_PLAIN_CREATOR(FileArchiveCreator, FileArchive, ".txt")
ZORRIN_PLAIN_CREATOR(PreferenceArchiveCreator, PreferenceArchive, "")
ZORRIN_PLAIN_CREATOR(SqliteArchiveCreator, SqliteArchiveImpl, ".db")

#undef ZORRIN_PLAIN_CREATOR

// Never registered.
class CustomArchiveCreator {};

// Which creator class serves a requested interface.
template <typename T>
struct CreatorOf {};
// Serves the interface whatever its stored type X is. Type must be the class that the creators
// table holds under the interface's kind, or the dynamic_cast in CreateArchive gives null and the
// open fails.
template <typename X>
struct CreatorOf<IBinaryArchive<X>> {
    using Type = BinaryArchiveCreator;
};
template <typename X>
struct CreatorOf<IDataContractArchive<X>> {
    using Type = DataContractArchiveCreator;
};
template <typename X>
struct CreatorOf<IDataContractJsonArchive<X>> {
    using Type = DcjArchiveCreator;
};
template <typename X>
struct CreatorOf<IJsonArchive<X>> {
    using Type = JsonArchiveCreator;
};
template <typename X>
struct CreatorOf<IXmlArchive<X>> {
    using Type = XmlArchiveCreator;
};
template <>
struct CreatorOf<IFileArchive> {
    using Type = FileArchiveCreator;
};
template <>
struct CreatorOf<IPreferenceArchive> {
    using Type = PreferenceArchiveCreator;
};
template <>
struct CreatorOf<ISqliteArchive> {
    using Type = SqliteArchiveCreator;
};

// ---- the registry ----

class Archives {
public:
    // Spellings of one name share an instance: "dir/profile.json" and "profile" both give the key
    // "IJsonArchiveprofile" for a JSON archive. If a background load of that key is under way,
    // this blocks until it ends and rethrows its failure.
    template <typename T>
    static std::shared_ptr<T> GetArchive(std::string_view archive) {
        RuntimeChecker::CheckMainThread();
        const std::string name = ArchiveNameOf(archive);
        const std::string key = T::CacheKind() + name;
        if (auto cached = OpenCached(key)) return detail::CastArchive<T>(cached);
        std::shared_ptr<T> created = CreateArchive<T>(name);
        // SyncLoader loads while it is constructed, so the entry reaches the cache only after a
        // successful load.
        Store(key, std::make_shared<SyncLoader>(created));
        return created;
    }

    // Takes the stored type separately. TGen matters only when the archive has to be built, since
    // a cached one is checked against T alone.
    template <typename T, typename TGen>
    static std::shared_ptr<T> GetArchive(std::string_view archive) {
        RuntimeChecker::CheckMainThread();
        const std::string name = ArchiveNameOf(archive);
        const std::string key = T::CacheKind() + name;
        if (auto cached = OpenCached(key)) return detail::CastArchive<T>(cached);
        std::shared_ptr<T> created = CreateObjectArchive<T, TGen>(name);
        Store(key, std::make_shared<SyncLoader>(created));
        return created;
    }

    template <typename TGen>
    static std::shared_ptr<IJsonArchive<TGen>> GetJsonArchive(std::string_view archive) {
        return GetArchive<IJsonArchive<TGen>, TGen>(archive);
    }

    // Errors fail the task; it completes on the main thread.
    template <typename T>
    static Kinet::Task<std::shared_ptr<T>> GetArchiveAsync(std::string archive) {
        // The lambda runs only when the key is not cached; an open that joins an existing entry
        // builds nothing.
        return OpenAsync<T>(std::move(archive), [](const std::string& name) { return CreateArchive<T>(name); });
    }

    template <typename T, typename TGen>
    static Kinet::Task<std::shared_ptr<T>> GetArchiveAsync(std::string archive) {
        return OpenAsync<T>(std::move(archive),
                            [](const std::string& name) { return CreateObjectArchive<T, TGen>(name); });
    }

    // Drops the cache entry and deletes the main file and its backup. An archive that a
    // caller still holds keeps working; its pending write is not carried out.
    template <typename T>
    static void DeleteArchive(std::string_view archive) {
        RuntimeChecker::CheckMainThread();
        const std::string name = ArchiveNameOf(archive);
        const std::string key = T::CacheKind() + name;
        // The cached instance is preferred because callers may still hold it and have a write
        // pending on it.
        std::shared_ptr<IArchive> target = TakeForDelete(key);
        if (!target) target = CreateArchive<T>(name);  // only to learn its paths
        DeleteFilesOf(*target);
    }

    // Leaves the file and current holders alone and does not wait for a pending load, whose
    // coroutine then sees its entry gone and stores nothing. The next open builds a second
    // instance over the same file.
    template <typename T>
    static void ReleaseArchive(std::string_view archive) {
        RuntimeChecker::CheckMainThread();
        const std::string name = ArchiveNameOf(archive);
        Remove(T::CacheKind() + name);
    }

    // Builds an unloaded archive of T's kind.
    template <typename T>
    static std::shared_ptr<T> CreateArchive(const std::string& fileName) {
        // Throws KeyNotFoundError before anything is built; IObjectArchive<T> itself ends here, as
        // its kind is not in the table.
        IArchiveCreator* found = FindCreator(T::CreatorKind(), TypeFullName(typeid(T)));
        std::shared_ptr<T> built;
        // Lets a T without a CreatorOf specialisation compile; built then stays null.
        if constexpr (requires { typename CreatorOf<T>::Type; }) {
            auto* creator = dynamic_cast<typename CreatorOf<T>::Type*>(found);
            if (creator != nullptr) built = creator->template CreateInstance<T>(fileName);
        }
        if (!built) throw ArchiveError("Create instance for " + fileName + " failed.");
        return built;
    }

    template <typename T, typename TGen>
    static std::shared_ptr<T> CreateObjectArchive(const std::string& fileName) {
        // Text, preference and database archives end here at run time. The compile-time test also
        // keeps the other branch from being compiled for them, since their creators have no
        // CreateObjectInstance.
        if constexpr (!T::HasStoredType) {
            throw InvalidOperationError(TypeFullName(typeid(T)) + " has no stored type.");
        } else {
            IArchiveCreator* found = FindCreator(T::CacheKind(), TypeFullName(typeid(T)));
            std::shared_ptr<T> built;
            if constexpr (requires { typename CreatorOf<T>::Type; }) {
                if (auto* creator = dynamic_cast<typename CreatorOf<T>::Type*>(found)) {
                    // TGen has to equal T's stored type: asking for IJsonArchive<A> with TGen B
                    // builds a JsonArchive<B>, and the cast throws.
                    built = detail::CastArchive<T>(creator->template CreateObjectInstance<TGen>(fileName));
                }
            }
            if (!built) throw ArchiveError("Create instance for " + fileName + " failed.");
            return built;
        }
    }

    // The number of cached entries (for tests).
    static std::size_t CachedCount();
    // Forgets every cached entry, as a new process would start (for tests).
    static void ResetForTests();
    // Whether an entry of the key is pending (for tests).
    static bool IsPending(const std::string& cacheKind, std::string_view archive);

private:
    friend void detail::ReleaseFromRegistry(const std::string&, const std::string&, const IArchive*);

    // The argument is taken by value because the coroutine can outlive the caller's string.
    template <typename T, typename Create>
    static Kinet::Task<std::shared_ptr<T>> OpenAsync(std::string archive, Create create) {
        RuntimeChecker::CheckMainThread();
        const std::string name = ArchiveNameOf(archive);
        const std::string key = T::CacheKind() + name;
        std::shared_ptr<ILoader> entry = Find(key);
        if (!entry) {
            std::shared_ptr<T> created = create(name);
            auto loader = std::make_shared<AsyncLoader>(created);
            // Stored before the first wait, so an open of the same key in the meantime finds this
            // loader and does not start a second read.
            Store(key, loader);
            Kinet::Task<std::any> load = loader->LoadingTask();
            co_await load;
            // Runs the post-load step unless a blocking open or another waiter did so first. If
            // the load failed, the pending entry stays cached and later opens fail too, until it
            // is released or deleted.
            std::shared_ptr<CompletedLoader> completed = loader->WhenCompleted();
            // A release or deletion meanwhile stands: only our own pending entry is replaced.
            if (Find(key) == loader) Store(key, completed);
            co_return created;
        }
        // Joins a load that another open started. The local shared_ptr keeps the loader alive
        // across the wait even if its entry is removed.
        if (auto pending = std::dynamic_pointer_cast<IAsyncLoader>(entry)) {
            Kinet::Task<std::any> load = pending->LoadingTask();
            co_await load;
            // Whichever waiter gets here first applies the result; the others just receive the
            // archive.
            co_return detail::CastArchive<T>(pending->Value());
        }
        if (auto done = std::dynamic_pointer_cast<ICompletedLoader>(entry)) co_return detail::CastArchive<T>(done->Value());
        throw NotSupportedError("Unsupported cache entry for " + key + ".");
    }

    // The creator stays owned by the table, so callers must not delete it; typeName serves only
    // the error text.
    static IArchiveCreator* FindCreator(const std::string& kind, const std::string& typeName);
    // The loaded archive of a cached key (waiting for a pending load), or nullptr.
    static std::shared_ptr<IArchive> OpenCached(const std::string& key);
    static std::shared_ptr<ILoader> Find(const std::string& key);
    // Overwrites an existing entry, which is how OpenAsync swaps a pending one for a completed
    // one.
    static void Store(const std::string& key, std::shared_ptr<ILoader> loader);
    static void Remove(const std::string& key);
    // Null when nothing is cached; otherwise the entry is dropped and its archive returned,
    // perhaps never loaded.
    static std::shared_ptr<IArchive> TakeForDelete(const std::string& key);
    static void DeleteFilesOf(IArchive& archive);
};

}  // namespace Terravel::Archive

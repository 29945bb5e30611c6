#pragma once
// Archive contracts: a named store backed by one file under the persistent data
// folder. Archives are always held by std::shared_ptr (the registry's cache and
// every caller share one instance).
#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "kinet/task.h"
#include "persistence/archive/type_name.h"

namespace Terravel::Archive {

class IArchive : public std::enable_shared_from_this<IArchive> {
public:
    virtual ~IArchive() = default;
    // Full path of the backing file.
    virtual std::string FilePath() const = 0;
    // Marks the archive disposed and drops it from the registry's cache.
    virtual void Dispose() = 0;
};

// The two halves of a load: one that reads the file (on a worker, or inline for a
// synchronous open) and touches nothing of the main thread's, one that applies it
// on the main thread.
class ILoadable {
public:
    virtual ~ILoadable() = default;
    virtual std::any LoadingOnBackground() = 0;
    virtual void PostLoading(std::any result) = 0;
};

// An archive holding one value of T: the committed value (what the file holds or is
// about to hold) and the working copy that callers change. Empty is std::nullopt.
template <typename T>
class IObjectArchive : public IArchive {
public:
    using StoredType = T;
    // Commits a copy of the working copy and writes it in the background. The task
    // completes when that write is on disk, and fails when it could not be written.
    virtual Kinet::Task<void> Save() = 0;
    // Empties both values and removes the file and its backup.
    virtual void Clear() = 0;
    // Blocks until what Save committed is on disk, for at most `timeout`; true when nothing
    // is left to write. For the main thread at quit, when the frame loop no longer runs.
    virtual bool Flush(std::chrono::milliseconds timeout) = 0;
    // A copy of the committed value.
    virtual std::optional<T> Value() const = 0;
    // Replaces the working copy (no copy is made of a moved-in value).
    virtual void SetValue(std::optional<T> value) = 0;
    // The working copy itself, to change in place before Save.
    virtual std::optional<T>& MemoryValue() = 0;

    // Registry keys: the cache key uses the kind without its stored type; a creator is
    // looked up under the closed type, of which none is registered.
    static std::string CacheKind() { return "IObjectArchive"; }
    static std::string CreatorKind() { return "IObjectArchive<" + TypeFullName(typeid(T)) + ">"; }
    static constexpr bool HasStoredType = true;
};

#define ZORRIN_OBJECT_ARCHIVE_KIND(Interface)                                 \
    template <typename T>                                                     \
    class Interface : public IObjectArchive<T> {                              \
    public:                                                                   \
        static std::string CacheKind() { return #Interface; }                 \
        static std::string CreatorKind() { return #Interface; }               \
    };

ZORRIN_OBJECT_ARCHIVE_KIND(IJsonArchive)
ZORRIN_OBJECT_ARCHIVE_KIND(IBinaryArchive)
ZORRIN_OBJECT_ARCHIVE_KIND(IXmlArchive)
ZORRIN_OBJECT_ARCHIVE_KIND(IDataContractArchive)
ZORRIN_OBJECT_ARCHIVE_KIND(IDataContractJsonArchive)

#undef ZORRIN_OBJECT_ARCHIVE_KIND

// The text archive: the file's whole text.
class IFileArchive : public IObjectArchive<std::string> {
public:
    static std::string CacheKind() { return "IFileArchive"; }
    static std::string CreatorKind() { return "IFileArchive"; }
    static constexpr bool HasStoredType = false;
};

// The typed key-value record file; this interface keeps the 64-bit accessors only.
class IPreferenceArchive : public IArchive {
public:
    virtual void SetLong(const std::string& key, std::int64_t value) = 0;
    virtual std::int64_t GetLong(const std::string& key, std::int64_t defaultValue) const = 0;
    static std::string CacheKind() { return "IPreferenceArchive"; }
    static std::string CreatorKind() { return "IPreferenceArchive"; }
    static constexpr bool HasStoredType = false;
};

// Names a database file; opens nothing.
class ISqliteArchive : public IArchive {
public:
    static std::string CacheKind() { return "ISqliteArchive"; }
    static std::string CreatorKind() { return "ISqliteArchive"; }
    static constexpr bool HasStoredType = false;
};

namespace detail {

// What the registry needs of an archive beyond its contracts.
class IStoredFiles {
public:
    virtual ~IStoredFiles() = default;
    // Deletes the main file and its backup, after (or through) any write in flight, so
    // that no running writer brings them back. The archive keeps working in memory.
    virtual void DeleteStoredFiles() = 0;
};

// Drops the cache entry of kind + name when it holds `self` (an archive disposed after
// a newer instance of its name was opened leaves that one cached).
void ReleaseFromRegistry(const std::string& cacheKind, const std::string& archiveName, const IArchive* self);

}  // namespace detail

}  // namespace Terravel::Archive

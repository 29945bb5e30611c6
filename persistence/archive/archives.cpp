/*
 * Keeps the cache of opened archives and carries out their loads and deletions. Loads run through
 * the FileLane of the archive's path, and PostLoading then applies the result on the thread that
 * asks for it. A pending entry applies its result at the first Value call, whoever makes it, so
 * blocking and asynchronous opens can share one load. Deletion takes the entry out first, then
 * lets a running load end before the files are removed.
 */
#include "persistence/archive/archives.h"

#include "kinet/filesystem.h"
#include "persistence/archive/file_lane.h"

namespace Terravel::Archive {

namespace {

// Registry state: main thread only, hence no lock.
std::unordered_map<std::string, std::shared_ptr<ILoader>>& CachedArchives() {
    static std::unordered_map<std::string, std::shared_ptr<ILoader>> cache;
    return cache;
}

// Built on first use and not changed afterwards, so the raw pointers FindCreator hands out stay
// valid while the table owns the creators. The keys must equal the CreatorKind strings of the
// interfaces.
const std::unordered_map<std::string, std::unique_ptr<IArchiveCreator>>& Creators() {
    static const auto creators = [] {
        std::unordered_map<std::string, std::unique_ptr<IArchiveCreator>> table;
        table.emplace("IBinaryArchive", std::make_unique<BinaryArchiveCreator>());
        table.emplace("IDataContractArchive", std::make_unique<DataContractArchiveCreator>());
        table.emplace("IDataContractJsonArchive", std::make_unique<DcjArchiveCreator>());
        table.emplace("IFileArchive", std::make_unique<FileArchiveCreator>());
        table.emplace("IJsonArchive", std::make_unique<JsonArchiveCreator>());
        table.emplace("IPreferenceArchive", std::make_unique<PreferenceArchiveCreator>());
        table.emplace("ISqliteArchive", std::make_unique<SqliteArchiveCreator>());
        table.emplace("IXmlArchive", std::make_unique<XmlArchiveCreator>());
        return table;
    }();
    return creators;
}

}  // namespace

// If loading throws, construction fails and GetArchive never reaches Store, so the next open tries
// again.
SyncLoader::SyncLoader(std::shared_ptr<IArchive> archive) : CompletedLoader(std::move(archive)) {
    if (auto loadable = std::dynamic_pointer_cast<ILoadable>(_value)) {
        std::any result;
        FileLane::For(_value->FilePath())->RunInline([&] { result = loadable->LoadingOnBackground(); });
        loadable->PostLoading(std::move(result));
    }
}

AsyncLoader::AsyncLoader(std::shared_ptr<IArchive> archive) : _value(std::move(archive)) {
    if (auto loadable = std::dynamic_pointer_cast<ILoadable>(_value)) {
        // The lambda holds its own shared_ptr, which keeps the archive alive on the worker even if
        // its cache entry is dropped.
        _loadingTask = FileLane::For(_value->FilePath())->Run<std::any>([loadable] { return loadable->LoadingOnBackground(); });
    } else {
        // Nothing to read: an already completed task lets waiters treat both cases alike.
        _loadingTask = Kinet::Task<std::any>::FromResult(std::any());
    }
}

std::shared_ptr<IArchive> AsyncLoader::Value() {
    if (!_postResult) {
        std::any result = _loadingTask.Result();  // a failed load is rethrown, every time
        // Set before PostLoading, so the step is not run again if it throws or if another waiter
        // calls Value later.
        _postResult = true;
        if (auto loadable = std::dynamic_pointer_cast<ILoadable>(_value)) {
            // PostLoading has to accept an empty any, which stands for a load whose files were
            // deleted meanwhile.
            loadable->PostLoading(_discard ? std::any() : std::move(result));
        }
    }
    return _value;
}

std::shared_ptr<CompletedLoader> AsyncLoader::WhenCompleted() {
    Value();
    return std::make_shared<CompletedLoader>(_value);
}

IArchiveCreator* Archives::FindCreator(const std::string& kind, const std::string& typeName) {
    const auto& creators = Creators();
    auto it = creators.find(kind);
    if (it == creators.end()) throw KeyNotFoundError(typeName + "'s creator not found.");
    return it->second.get();
}

std::shared_ptr<ILoader> Archives::Find(const std::string& key) {
    auto& cache = CachedArchives();
    auto it = cache.find(key);
    return it == cache.end() ? nullptr : it->second;
}

void Archives::Store(const std::string& key, std::shared_ptr<ILoader> loader) {
    CachedArchives()[key] = std::move(loader);
}

void Archives::Remove(const std::string& key) { CachedArchives().erase(key); }

std::shared_ptr<IArchive> Archives::OpenCached(const std::string& key) {
    std::shared_ptr<ILoader> entry = Find(key);
    if (!entry) return nullptr;
    if (auto pending = std::dynamic_pointer_cast<IAsyncLoader>(entry)) {
        // The background load needs no main-thread work, so blocking here cannot deadlock.
        pending->LoadingTask().Wait();
        // The entry stays pending in the cache; the coroutine that started the load swaps it later
        // and finds the post-load step already done.
        return pending->Value();
    }
    if (auto done = std::dynamic_pointer_cast<ICompletedLoader>(entry)) return done->Value();
    throw NotSupportedError("Unsupported cache entry for " + key + ".");
}

std::shared_ptr<IArchive> Archives::TakeForDelete(const std::string& key) {
    std::shared_ptr<ILoader> entry = Find(key);
    if (!entry) return nullptr;
    // Removed before the wait, so the entry is gone even if a later step throws.
    Remove(key);
    if (auto pending = std::dynamic_pointer_cast<AsyncLoader>(entry)) {
        // The load may still move the backup into place: let it finish, then make
        // sure its result is not applied after the files are gone.
        pending->LoadingTask().Wait();
        pending->Discard();
    }
    // Archive is used because Value would run the post-load step or rethrow a failed load.
    return entry->Archive();
}

void Archives::DeleteFilesOf(IArchive& archive) {
    if (auto* stored = dynamic_cast<detail::IStoredFiles*>(&archive)) {
        stored->DeleteStoredFiles();
        return;
    }
    const std::string path = archive.FilePath();
    FileLane::For(path)->RunInline([&path] { Kinet::FileSystem::Delete(path); });
}

std::size_t Archives::CachedCount() { return CachedArchives().size(); }

void Archives::ResetForTests() { CachedArchives().clear(); }

bool Archives::IsPending(const std::string& cacheKind, std::string_view archive) {
    auto entry = Find(cacheKind + ArchiveNameOf(archive));
    // Still true after the load has ended, until the coroutine that began it stores the completed
    // entry.
    return entry && std::dynamic_pointer_cast<IAsyncLoader>(entry) != nullptr;
}

void detail::ReleaseFromRegistry(const std::string& cacheKind, const std::string& archiveName, const IArchive* self) {
    RuntimeChecker::CheckMainThread();
    const std::string key = cacheKind + ArchiveNameOf(archiveName);
    std::shared_ptr<ILoader> entry = Archives::Find(key);
    // Archive gives the instance without waiting for a pending load. With kind "IJsonArchive" and
    // name "profile.json" the key looked up is "IJsonArchiveprofile".
    if (entry && entry->Archive().get() == self) Archives::Remove(key);
}

}  // namespace Terravel::Archive

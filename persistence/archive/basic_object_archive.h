#pragma once
// The base of every object archive: one value of T in one file of "ObjectFiles".
//
// Save commits a copy of the working copy (so the writer never reads an object the
// game is changing) and one background writer per archive writes the committed
// value behind a backup: the main file is copied to file + ".tmp" (unless a backup
// that a failed run left is still there, which is kept), the main file is replaced
// atomically, the backup is deleted. Saves during a write coalesce into one more
// write of the newest value. Loads fall back to the backup when the main file is
// missing or unreadable.
#include <any>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/task.h"
#include "persistence/archive/archive.h"
#include "persistence/archive/archive_name.h"
#include "persistence/archive/errors.h"
#include "persistence/archive/file_lane.h"
#include "persistence/archive/paths.h"

namespace Terravel::Archive {

// Held only for one read or one store of the committed value.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) flag_.wait(true, std::memory_order_relaxed);
    }
    void unlock() noexcept {
        flag_.clear(std::memory_order_release);
        flag_.notify_one();
    }

private:
    std::atomic_flag flag_;
};

inline constexpr const char* kObjectFilesFolder = "ObjectFiles";
inline constexpr const char* kBackupSuffix = ".tmp";

template <typename T, typename Interface = IObjectArchive<T>>
class BasicObjectArchive : public Interface, public ILoadable, public detail::IStoredFiles {
public:
    // fileName: the archive name + the kind's extension.
    explicit BasicObjectArchive(std::string fileName)
        : archiveName_(std::move(fileName)), rootDir_(ArchiveFolder(kObjectFilesFolder)) {
        CheckArchiveFileName(archiveName_);
        EnsureFolder(rootDir_);
        filePath_ = JoinPath(rootDir_, archiveName_);
        tempPath_ = filePath_ + kBackupSuffix;
    }

    std::string FilePath() const override { return filePath_; }
    const std::string& RootDir() const { return rootDir_; }
    const std::string& ArchiveName() const { return archiveName_; }
    const std::string& BackupPath() const { return tempPath_; }
    bool IsDisposed() const { return disposed_; }

    std::optional<T> Value() const override {
        std::shared_ptr<const T> committed = GetOriginValue();
        if (!committed) return std::nullopt;
        return CloneInstance(*committed);
    }
    void SetValue(std::optional<T> value) override { memoryValue_ = std::move(value); }
    std::optional<T>& MemoryValue() override { return memoryValue_; }

    Kinet::Task<void> Save() override {
        if (disposed_) return Kinet::Task<void>::FromException(std::make_exception_ptr(ArgumentError("Archive is Disposed!")));
        SetOriginValue(memoryValue_ ? std::make_shared<const T>(*memoryValue_) : nullptr);
        modifier_.exchange(1);
        std::shared_ptr<WriterSlot> slot = writer_ ? writer_ : StartWriter();
        return slot->task;
    }

    void Clear() override {
        memoryValue_.reset();
        SetOriginValue(nullptr);
        DeleteStoredFiles();
    }

    bool Flush(std::chrono::milliseconds timeout) override {
        std::shared_ptr<FileLane> lane = FileLane::For(filePath_);
        if (!lane->WaitIdleFor(timeout)) return false;
        if (modifier_.load() == 0) return true;
        // The writer's next round would start from a main-thread continuation that cannot
        // run while we block here: write what it has not taken yet ourselves.
        int request = 0;
        try {
            lane->RunInline([this, &request] {
                do {
                    request = modifier_.load();
                    Write2Disk();
                    request = 0;
                } while (modifier_.load() != 0);
            });
        } catch (const std::exception& e) {
            Kinet::Debug::LogError("Save " + filePath_ + " failed: " + e.what());
            // Hand the request back: the writer's next round retries it and its task tells.
            int none = 0;
            if (request != 0) modifier_.compare_exchange_strong(none, request);
            return false;
        }
        return true;
    }

    void Dispose() override {
        disposed_ = true;
        OnDisposed();
    }

    // Whether a background writer is running (for tests and tools).
    bool IsWriting() const { return writer_ != nullptr; }

    std::any LoadingOnBackground() override {
        const bool hadBackup = Kinet::FileSystem::FileExists(tempPath_);
        if (Kinet::FileSystem::FileExists(filePath_)) {
            try {
                if (std::optional<T> value = DeserializeObject(filePath_)) {
                    if (hadBackup) Kinet::FileSystem::Delete(tempPath_);
                    return value;
                }
            } catch (const std::exception&) {
                // unreadable: try the backup
            }
        }
        if (!hadBackup) return std::optional<T>();
        std::optional<T> fromBackup;
        try {
            fromBackup = DeserializeObject(tempPath_);
        } catch (const std::exception&) {
        }
        try {
            if (fromBackup) {
                Kinet::FileSystem::Move(tempPath_, filePath_, true);
            } else {
                Kinet::FileSystem::Delete(tempPath_);
            }
        } catch (const std::exception& e) {
            Kinet::Debug::LogWarning("Restoring the backup of " + filePath_ + " failed: " + e.what());
        }
        return fromBackup;
    }

    void PostLoading(std::any result) override {
        auto* value = std::any_cast<std::optional<T>>(&result);
        if (value != nullptr && *value) {
            memoryValue_ = **value;
            SetOriginValue(std::make_shared<const T>(std::move(**value)));
        }
    }

    // Deletes the main file and the backup: through the running writer when there is
    // one (so that it does not write them back), else at once.
    void DeleteStoredFiles() override {
        if (writer_) {
            // The writer drops its pending value and deletes; the queued deletion also
            // covers a write already under way, before anything queued later reads the files.
            modifier_.exchange(-1);
            Kinet::Forget(FileLane::For(filePath_)->Run<void>([main = filePath_, backup = tempPath_] {
                Kinet::FileSystem::Delete(main);
                Kinet::FileSystem::Delete(backup);
            }));
            return;
        }
        modifier_.store(0);
        FileLane::For(filePath_)->RunInline([this] { DeleteFiles(); });
    }

protected:
    // Writes data as the whole content of the file at filePath, replacing it.
    virtual void ObjectSerialize(const std::string& filePath, const T& data) = 0;
    // Reads the file; nullopt when the content cannot be read (it may also throw).
    virtual std::optional<T> DeserializeObject(const std::string& filePath) = 0;
    // A deep copy, for Value.
    virtual T Clone(const T& obj) const { return obj; }
    // Releases the archive from the registry under its kind.
    virtual void OnDisposed() = 0;

    void ReleaseAs(const std::string& cacheKind) { detail::ReleaseFromRegistry(cacheKind, archiveName_, this); }

private:
    struct WriterSlot {
        Kinet::Task<void> task;
    };

    T CloneInstance(const T& obj) const { return Clone(obj); }

    std::shared_ptr<const T> GetOriginValue() const {
        std::lock_guard lock(spinLock_);
        return originValue_;
    }
    void SetOriginValue(std::shared_ptr<const T> value) {
        std::lock_guard lock(spinLock_);
        originValue_ = std::move(value);
    }

    std::shared_ptr<BasicObjectArchive> Self() {
        return std::dynamic_pointer_cast<BasicObjectArchive>(this->shared_from_this());
    }

    std::shared_ptr<WriterSlot> StartWriter() {
        auto slot = std::make_shared<WriterSlot>();
        writer_ = slot;
        slot->task = RunWriter(Self(), slot);
        return slot;
    }

    // The writer: runs writes on the file's lane while requests keep coming, then
    // looks once more on the main thread. Only this writer clears its own slot.
    static Kinet::Task<void> RunWriter(std::shared_ptr<BasicObjectArchive> self, std::shared_ptr<WriterSlot> slot) {
        std::exception_ptr failure;
        try {
            do {
                // Built outside the co_await: g++ 12 mishandles temporaries inside it.
                Kinet::Task<void> writes = StartWrites(self);
                co_await writes;
            } while (self->modifier_.load() != 0);
        } catch (const std::exception& e) {
            failure = std::current_exception();
            Kinet::Debug::LogError("Save " + self->filePath_ + " failed: " + e.what());
        }
        if (self->writer_ == slot) self->writer_.reset();
        if (failure) std::rethrow_exception(failure);
    }

    // Writes on the file's lane for as long as requests keep coming.
    static Kinet::Task<void> StartWrites(std::shared_ptr<BasicObjectArchive> self) {
        std::shared_ptr<FileLane> lane = FileLane::For(self->filePath_);
        return lane->template Run<void>([self] {
            do {
                self->Write2Disk();
            } while (self->modifier_.load() != 0);
        });
    }

    // One write, on the file's lane.
    void Write2Disk() {
        const bool mainExisted = Kinet::FileSystem::FileExists(filePath_);
        const bool backupExisted = Kinet::FileSystem::FileExists(tempPath_);
        // A backup that a failed run left holds the last good state: keep it rather
        // than copy a main file that may be damaged over it.
        if (mainExisted && !backupExisted) Kinet::FileSystem::Copy(filePath_, tempPath_, true);
        const int request = modifier_.exchange(0);
        std::shared_ptr<const T> value = request >= 0 ? GetOriginValue() : nullptr;
        if (value) {
            ObjectSerialize(filePath_, *value);
        } else {
            Kinet::FileSystem::Delete(filePath_);
        }
        if (mainExisted || backupExisted) Kinet::FileSystem::Delete(tempPath_);
    }

    void DeleteFiles() {
        Kinet::FileSystem::Delete(filePath_);
        Kinet::FileSystem::Delete(tempPath_);
    }

    std::string archiveName_;
    std::string rootDir_;
    std::string filePath_;
    std::string tempPath_;
    std::atomic<int> modifier_{0};  // 0 none, 1 write, -1 delete
    std::shared_ptr<WriterSlot> writer_;
    mutable SpinLock spinLock_;
    std::shared_ptr<const T> originValue_;
    std::optional<T> memoryValue_;
    bool disposed_ = false;
};

}  // namespace Terravel::Archive

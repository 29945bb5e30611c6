/*
 * Keeps single values in the player preferences and writes text files through one writer per path.
 * Write replaces whatever text still waits for that path and starts a writer only if none is
 * running; the writer loops on the path's file lane until nothing waits. One mutex guards the
 * table of all paths and the count of running writers, on which FlushAll waits. Sequence numbers
 * decide which snapshot is newest, so a late older one cannot overwrite it.
 */
#include "analytics/core/storage.h"

#include <condition_variable>
#include <filesystem>
#include <map>

#include "kinet/application.h"
#include "kinet/player_prefs.h"
#include "persistence/archive/archive_name.h"
#include "persistence/archive/file_lane.h"

namespace Kordane::Core::Model {

std::int32_t PlayerPrefsProvider::IntData() const { return Kinet::PlayerPrefs::GetInt(Key, DefaultInt); }
void PlayerPrefsProvider::SetIntData(std::int32_t value) const { Kinet::PlayerPrefs::SetInt(Key, value); }
float PlayerPrefsProvider::FloatData() const { return Kinet::PlayerPrefs::GetFloat(Key, DefaultFloat); }
void PlayerPrefsProvider::SetFloatData(float value) const { Kinet::PlayerPrefs::SetFloat(Key, value); }
// Booleans are stored as 0 or 1, and any nonzero integer reads as true.
bool PlayerPrefsProvider::BoolData() const { return Kinet::PlayerPrefs::GetInt(Key, DefaultBool ? 1 : 0) != 0; }
void PlayerPrefsProvider::SetBoolData(bool value) const { Kinet::PlayerPrefs::SetInt(Key, value ? 1 : 0); }
std::string PlayerPrefsProvider::StringData() const { return Kinet::PlayerPrefs::GetString(Key, DefaultString); }
void PlayerPrefsProvider::SetStringData(const std::string& value) const {
    Kinet::PlayerPrefs::SetString(Key, value);
}

namespace detail {
namespace {

// The newest text queued for one file and whether its writer runs.
struct Pending {
    std::uint64_t seq = 0;       // the newest snapshot accepted
    std::uint64_t written = 0;   // of the last text written
    std::optional<std::string> text;
    bool running = false;
};

// The count is of files with an active writer, not of waiting texts.
struct Writers {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<std::string, Pending> files;
    int running = 0;
};

// Never destroyed, so a writer still running at process exit does not touch a dead mutex.
Writers& writers() {
    static auto* w = new Writers();
    return *w;
}

void writeLoop(const std::string& path) {
    auto& w = writers();
    for (;;) {
        std::string text;
        std::uint64_t seq = 0;
        {
            std::lock_guard lock(w.mutex);
            auto& p = w.files[path];
            // The empty test and the clearing of running share one lock with Write. A new text is
            // therefore either seen by this loop or starts another writer, and none is left
            // waiting without one.
            if (!p.text) {
                p.running = false;
                --w.running;
                w.idle.notify_all();
                return;
            }
            text = std::move(*p.text);
            // A moved-from string still leaves the optional engaged; without the reset the next
            // round would write that leftover.
            p.text.reset();
            seq = p.seq;
        }
        // The lock is released during disk work so that callers of Write are not held up. A failed
        // write is logged and not retried, and the loop goes on to any newer text.
        try {
            Kinet::FileSystem::WriteAllTextAtomic(path, text);
        } catch (const std::exception& e) {
            Kinet::Debug::LogError("JsonStorage: cannot write " + path + ": " + e.what());
        }
        std::lock_guard lock(w.mutex);
        auto& p = w.files[path];
        if (seq > p.written) p.written = seq;
    }
}

}  // namespace

std::string StorageFile::PathOf(const std::string& key) {
    try {
        // Checked before joining, because an absolute key on the right of the path operator would
        // discard the data folder.
        Terravel::Archive::CheckArchiveFileName(key);
    } catch (const std::exception&) {
        throw std::invalid_argument("JsonStorage: \"" + Kinet::EscapeForLog(key) +
                                    "\" is not a plain file name in the data folder");
    }
    return (std::filesystem::path(Kinet::Application::PersistentDataPath()) / key).string();
}

std::optional<std::string> StorageFile::Read(const std::string& path) {
    // A missing file gives nullopt, which callers can tell from an empty file's empty string.
    if (!Kinet::FileSystem::FileExists(path)) return std::nullopt;
    return Kinet::FileSystem::ReadAllText(path, Kinet::FileSystem::kTextReadLimit);
}

void StorageFile::SetAside(const std::string& path, const std::string& reason) {
    Kinet::Debug::LogError("JsonStorage: " + path + " is damaged (" + Kinet::EscapeForLog(reason) +
                           "); moved aside as " + path + ".corrupt and started anew.");
    try {
        Kinet::FileSystem::Move(path, path + ".corrupt", true);
    } catch (const std::exception& e) {
        Kinet::Debug::LogError("JsonStorage: cannot move " + path + " aside: " + e.what());
    }
}

std::uint64_t StorageFile::NextSequence() {
    // Starts at 1 because a new Pending holds 0 and Write drops any number not above the stored
    // one.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

void StorageFile::Write(const std::string& path, std::uint64_t seq, std::string text) {
    auto& w = writers();
    bool start = false;
    {
        std::lock_guard lock(w.mutex);
        auto& p = w.files[path];
        // If 7 was accepted and 5 arrives late, 5 is dropped. If 8 arrives while 7 waits, it
        // replaces 7, which is never written.
        if (seq <= p.seq) return;  // older than one already queued, being written or written
        p.seq = seq;
        p.text = std::move(text);
        if (!p.running) {
            p.running = true;
            ++w.running;
            start = true;
        }
    }
    // Started outside the lock because writeLoop takes the same mutex and would deadlock if the
    // lane ran it at once.
    if (start) {
        Terravel::Archive::FileLane::For(path)->Run<void>([path] { writeLoop(path); });
    }
}

void StorageFile::FlushAll() {
    auto& w = writers();
    std::unique_lock lock(w.mutex);
    // Waits for the writers of all paths, including texts queued meanwhile. Calling this from
    // inside a writer would never return, since that writer counts as running.
    w.idle.wait(lock, [&w] { return w.running == 0; });
}

}  // namespace detail
}  // namespace Kordane::Core::Model

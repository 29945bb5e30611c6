#pragma once
// Small file-system helper. Every failure throws FileSystemError naming the
// operation, the path and the system's reason; nothing is swallowed.
//
// WriteAllBytesAtomic is what every file that must not be lost goes through: it
// writes a temporary sibling, flushes it to disk, renames it over the target and
// flushes the folder, so a crash at any moment leaves either the old file or the
// new one, never a mixture.
//
// A process-wide fault hook (for crash tests) is consulted at each step of the
// write paths and can make the step fail like an I/O error (temporary files are
// cleaned up, the error is thrown) or cut it like a crash would (a write stores
// only part of its chunk; nothing is cleaned up; FileFaultInjected is thrown).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Kinet {

class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a step that the fault hook failed or cut.
class FileFaultInjected : public FileSystemError {
public:
    FileFaultInjected(const std::string& what, bool cut) : FileSystemError(what), cut_(cut) {}
    bool IsCut() const { return cut_; }

private:
    bool cut_;
};

enum class FileStep {
    Open,             // create/open the file being written (the temporary file of an atomic write)
    Write,            // one chunk of data
    Fsync,            // flush the written file to disk
    Rename,           // rename the temporary file over the target
    FsyncDir,         // flush the folder that holds the target
    Copy,             // before a copy starts
    Move,             // a move (rename)
    Delete,           // a file deletion
    CreateDirectory,  // creating folders
};

const char* FileStepName(FileStep step);

struct FileOp {
    FileStep step;
    std::string path;       // the target of the operation (never the temporary name)
    std::size_t chunk = 0;  // Write: index of the chunk within this file
};

enum class FaultAction { Proceed, Fail, Cut };

using FileFaultHook = std::function<FaultAction(const FileOp&)>;

// A file read with a limit holds more than the limit allows.
class FileTooLargeError : public FileSystemError {
public:
    using FileSystemError::FileSystemError;
};

class FileSystem {
public:
    // Data is written in chunks of this size; each chunk is one Write step.
    static constexpr std::size_t kChunkSize = 64 * 1024;

    static bool Exists(const std::string& path);           // a file or a folder
    static bool FileExists(const std::string& path);       // a regular file
    static bool DirectoryExists(const std::string& path);

    static std::vector<std::uint8_t> ReadAllBytes(const std::string& path);
    static std::string ReadAllText(const std::string& path);
    // Reads at most maxBytes; a longer file (or an endless one, such as /dev/zero) throws
    // FileTooLargeError after reading one byte more than the limit.
    static std::vector<std::uint8_t> ReadAllBytes(const std::string& path, std::size_t maxBytes);
    static std::string ReadAllText(const std::string& path, std::size_t maxBytes);
    // The limit for the text files the game and its tools read from outside (boards, tables).
    static constexpr std::size_t kTextReadLimit = 16u * 1024u * 1024u;
    // Plain (non-atomic) writes: create or truncate the file and write it.
    static void WriteAllBytes(const std::string& path, const void* data, std::size_t size);
    static void WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
    static void WriteAllText(const std::string& path, std::string_view text);

    // Temporary sibling, fsync, rename over, fsync the folder. The folder must exist.
    static void WriteAllBytesAtomic(const std::string& path, const void* data, std::size_t size);
    static void WriteAllBytesAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes);
    static void WriteAllTextAtomic(const std::string& path, std::string_view text);

    // Writes bytes at given offsets of a file without truncating it (created when missing),
    // then flushes it to disk. Not atomic: a crash can leave some patches written, so callers
    // keep their own backup. Steps: Open, one Write per patch (chunk = its index), Fsync.
    struct Patch {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    static void WritePatches(const std::string& path, const std::vector<Patch>& patches);

    // Copies a file; with replace an existing target is replaced atomically, without it an
    // existing target is an error.
    static void Copy(const std::string& from, const std::string& to, bool replace);
    // Renames a file; falls back to copy and delete across file systems.
    static void Move(const std::string& from, const std::string& to, bool replace = false);
    // Deletes a file; returns false when there was none.
    static bool Delete(const std::string& path);
    // Creates the folder and its missing parents; an existing folder is fine.
    static void CreateDirectories(const std::string& path);

    // Names a temporary sibling of path ends with; such files are debris of an interrupted write.
    static constexpr std::string_view kTempSuffix = ".tmp";

    // Installs the process-wide fault hook (an empty function removes it); returns the previous one.
    static FileFaultHook SetFaultHook(FileFaultHook hook);
};

// Installs a hook for its lifetime and restores the previous one afterwards.
class ScopedFileFaultHook {
public:
    explicit ScopedFileFaultHook(FileFaultHook hook);
    ~ScopedFileFaultHook();
    ScopedFileFaultHook(const ScopedFileFaultHook&) = delete;
    ScopedFileFaultHook& operator=(const ScopedFileFaultHook&) = delete;

private:
    FileFaultHook previous_;
};

// Crash-test helper: numbers every step consulted while it lives (from 0), records them, and
// applies `action` to step number `at` (none: only record). Typical use: run once with no
// fault to learn the step count, then once per step number with a Cut.
class FileFaultInjector {
public:
    explicit FileFaultInjector(std::optional<std::size_t> at = std::nullopt, FaultAction action = FaultAction::Cut,
                               std::string pathFilter = {});
    std::vector<FileOp> Steps() const;
    std::size_t StepCount() const;
    bool Fired() const;

private:
    struct Shared {
        std::mutex mutex;
        std::vector<FileOp> steps;
        bool fired = false;
    };
    std::shared_ptr<Shared> shared_;
    ScopedFileFaultHook scope_;
};

}  // namespace Kinet

/*
 * Wraps POSIX file calls, reports failures as exceptions, and lets a hook inject faults into the
 * steps that change files. Before such a step consult() asks the hook, which lets it proceed,
 * makes it fail, or cuts it so that files stay as a crash would leave them. Whole-file content
 * flows from a ChunkSource through writeChunks() into the file itself or, in atomicWrite(), into a
 * temporary renamed over the target. The hook is shared by the whole process under g_hookMutex;
 * reads and existence checks do not consult it.
 */
#include "kinet/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <filesystem>

namespace Kinet {
namespace {

std::mutex g_hookMutex;
std::shared_ptr<const FileFaultHook> g_hook;
std::atomic<std::uint64_t> g_tempCounter{0};

// The hook runs outside the lock but is held by a shared_ptr, so it stays alive if SetFaultHook()
// replaces it meanwhile, and it may set a hook itself without deadlock. With no hook set, steps
// proceed.
FaultAction consult(FileStep step, const std::string& path, std::size_t chunk = 0) {
    std::shared_ptr<const FileFaultHook> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (!hook || !*hook) return FaultAction::Proceed;
    return (*hook)(FileOp{step, path, chunk});
}

// err is passed in rather than read from errno here, because callers may run cleanup first, which
// can overwrite errno.
[[noreturn]] void throwErrno(const char* what, const std::string& path, int err) {
    throw FileSystemError(std::string("cannot ") + what + " '" + path + "': " + std::strerror(err));
}

[[noreturn]] void throwInjected(FileStep step, const std::string& path, FaultAction action) {
    const bool cut = action == FaultAction::Cut;
    throw FileFaultInjected(std::string(FileStepName(step)) + " of '" + path + "' " +
                                (cut ? "cut (simulated crash)" : "failed (injected fault)"),
                            cut);
}

// A bare name such as "a.txt" has no parent part and gives ".", since open() would fail on an
// empty path.
std::string parentOf(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Closes a descriptor once; the write paths close explicitly to check errors.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Forgets the descriptor even if close() fails, because another thread may already have been
    // given the same number and a second close would hit its file. Closing again returns 0.
    int Close() {
        if (fd_ < 0) return 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Writes all of size bytes, retrying short writes and interruptions; returns 0 or errno.
int writeFully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Produces the next chunk of data into buf (at most kChunkSize bytes); returns its length, 0 at the end.
using ChunkSource = std::function<std::size_t(char* buf)>;

// Reads from the caller's memory, which must outlive the source. The offset is shared so that
// copies of the std::function continue from one position. A size of kChunkSize + 10 gives
// kChunkSize bytes, then 10, then 0.
ChunkSource memorySource(const void* data, std::size_t size) {
    auto offset = std::make_shared<std::size_t>(0);
    const char* bytes = static_cast<const char*>(data);
    return [bytes, size, offset](char* buf) {
        const std::size_t n = std::min(FileSystem::kChunkSize, size - *offset);
        if (n > 0) std::memcpy(buf, bytes + *offset, n);
        *offset += n;
        return n;
    };
}

// Writes chunks to fd, consulting the hook for each. On a fault or error: cleanup() then throw,
// except for a cut, which leaves everything as a crash would.
void writeChunks(int fd, const std::string& path, const ChunkSource& source, const std::function<void()>& cleanup) {
    std::vector<char> buf(FileSystem::kChunkSize);
    for (std::size_t chunk = 0;; ++chunk) {
        std::size_t n = 0;
        try {
            n = source(buf.data());
        } catch (...) {
            cleanup();
            throw;
        }
        if (n == 0) return;
        const FaultAction action = consult(FileStep::Write, path, chunk);
        if (action == FaultAction::Fail) {
            cleanup();
            throwInjected(FileStep::Write, path, action);
        }
        // Half the chunk, rounded down, is written: 101 bytes leave 50. The write result is
        // ignored because the cut is thrown either way.
        if (action == FaultAction::Cut) {
            (void)writeFully(fd, buf.data(), n / 2);
            throwInjected(FileStep::Write, path, action);
        }
        if (const int err = writeFully(fd, buf.data(), n)) {
            cleanup();
            throwErrno("write", path, err);
        }
    }
}

// Flushes the parent folder so that a rename in it survives a power cut. The hook is given the
// file's path, not the folder's.
void fsyncDirectory(const std::string& path) {
    const std::string dir = parentOf(path);
    const FaultAction action = consult(FileStep::FsyncDir, path);
    if (action != FaultAction::Proceed) throwInjected(FileStep::FsyncDir, path, action);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("open folder", dir, errno);
    // EINVAL means that the filesystem cannot flush a folder, which is accepted.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) throwErrno("flush folder", dir, errno);
}

// Readers of path see either the old content or the new, never a mixture. For one chunk the hook
// sees Open, Write, Fsync, Rename and FsyncDir. A failure before the rename leaves the target as
// it was.
void atomicWrite(const std::string& path, const ChunkSource& source) {
    if (path.empty()) throw FileSystemError("cannot write a file with an empty path");
    // The temporary sits beside the target because rename() cannot cross filesystems. Process id
    // and counter keep names apart, as in "a.txt.1234-0" plus the suffix, and O_EXCL refuses an
    // existing file of that name instead of writing into it.
    const std::string temp = path + "." + std::to_string(::getpid()) + "-" +
                             std::to_string(g_tempCounter.fetch_add(1)) + std::string(FileSystem::kTempSuffix);

    if (const FaultAction a = consult(FileStep::Open, path); a != FaultAction::Proceed) {
        throwInjected(FileStep::Open, path, a);
    }
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) throwErrno("create", temp, errno);
    bool cleaned = false;
    // Skipped for a cut, so the temporary stays behind as after a crash; the destructor of fd
    // still closes the descriptor.
    auto cleanup = [&] {
        if (cleaned) return;
        cleaned = true;
        fd.Close();
        ::unlink(temp.c_str());
    };

    writeChunks(fd.get(), path, source, cleanup);

    if (const FaultAction a = consult(FileStep::Fsync, path); a != FaultAction::Proceed) {
        if (a == FaultAction::Fail) cleanup();
        throwInjected(FileStep::Fsync, path, a);
    }
    // Must come before the rename, or a power cut could leave the target's name on content that
    // never reached the disk.
    if (::fsync(fd.get()) != 0) {
        const int err = errno;
        cleanup();
        throwErrno("flush", temp, err);
    }
    // Closed by hand because close() can report a delayed write error, and here the target is
    // still untouched.
    if (fd.Close() != 0) {
        const int err = errno;
        cleanup();
        throwErrno("close", temp, err);
    }

    if (const FaultAction a = consult(FileStep::Rename, path); a != FaultAction::Proceed) {
        if (a == FaultAction::Fail) cleanup();
        throwInjected(FileStep::Rename, path, a);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        cleanup();
        throwErrno("replace", path, err);
    }
    // The new content is in place; a failure from here on means it may not survive a power cut.
    fsyncDirectory(path);
}

}  // namespace

const char* FileStepName(FileStep step) {
    switch (step) {
        case FileStep::Open: return "Open";
        case FileStep::Write: return "Write";
        case FileStep::Fsync: return "Fsync";
        case FileStep::Rename: return "Rename";
        case FileStep::FsyncDir: return "FsyncDir";
        case FileStep::Copy: return "Copy";
        case FileStep::Move: return "Move";
        case FileStep::Delete: return "Delete";
        case FileStep::CreateDirectory: return "CreateDirectory";
    }
    return "Unknown";
}

// Follows symbolic links, so a dangling one gives false, as do other stat() failures such as a
// parent folder that may not be searched.
bool FileSystem::Exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileSystem::FileExists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSystem::DirectoryExists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::uint8_t> FileSystem::ReadAllBytes(const std::string& path) {
    return ReadAllBytes(path, std::numeric_limits<std::size_t>::max());
}

std::vector<std::uint8_t> FileSystem::ReadAllBytes(const std::string& path, std::size_t maxBytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwErrno("open", path, errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) throwErrno("read", path, errno);
    if (S_ISDIR(st.st_mode)) throwErrno("read", path, EISDIR);
    auto tooLarge = [&] {
        throw FileTooLargeError("read " + path + ": the file is larger than the limit of " + std::to_string(maxBytes) +
                                " bytes");
    };
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes) tooLarge();
    std::vector<std::uint8_t> out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[16 * 1024];
    // Reads to the end of the file whatever size fstat() gave, since the file can grow. out.size()
    // stays within maxBytes, so the subtraction below cannot wrap: with a limit of 10 and 8 bytes
    // held, 2 more are accepted and 3 are refused.
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno("read", path, errno);
        }
        if (n == 0) break;
        // Devices and pipes report no size, so the limit also holds while reading.
        if (static_cast<std::size_t>(n) > maxBytes - out.size()) tooLarge();
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::string FileSystem::ReadAllText(const std::string& path) {
    const auto bytes = ReadAllBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string FileSystem::ReadAllText(const std::string& path, std::size_t maxBytes) {
    const auto bytes = ReadAllBytes(path, maxBytes);
    return std::string(bytes.begin(), bytes.end());
}

// Writes in place: O_TRUNC drops the old content at open, so a later failure or cut leaves a
// partial file. There is no fsync either; the atomic variants provide both protections.
void FileSystem::WriteAllBytes(const std::string& path, const void* data, std::size_t size) {
    if (const FaultAction a = consult(FileStep::Open, path); a != FaultAction::Proceed) {
        throwInjected(FileStep::Open, path, a);
    }
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) throwErrno("create", path, errno);
    writeChunks(fd.get(), path, memorySource(data, size), [&] { fd.Close(); });
    if (fd.Close() != 0) throwErrno("close", path, errno);
}

void FileSystem::WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    WriteAllBytes(path, bytes.data(), bytes.size());
}

void FileSystem::WriteAllText(const std::string& path, std::string_view text) {
    WriteAllBytes(path, text.data(), text.size());
}

void FileSystem::WriteAllBytesAtomic(const std::string& path, const void* data, std::size_t size) {
    atomicWrite(path, memorySource(data, size));
}

void FileSystem::WriteAllBytesAtomic(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    WriteAllBytesAtomic(path, bytes.data(), bytes.size());
}

void FileSystem::WriteAllTextAtomic(const std::string& path, std::string_view text) {
    WriteAllBytesAtomic(path, text.data(), text.size());
}

// Overwrites byte ranges in place. Without O_TRUNC the bytes outside the patches are kept, and a
// missing file is created. Patches apply in list order, so a later one wins where they overlap. A
// failure at patch 2 leaves patches 0 and 1 written, as nothing is rolled back.
void FileSystem::WritePatches(const std::string& path, const std::vector<Patch>& patches) {
    if (const FaultAction a = consult(FileStep::Open, path); a != FaultAction::Proceed) {
        throwInjected(FileStep::Open, path, a);
    }
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) throwErrno("open", path, errno);
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const Patch& patch = patches[i];
        const FaultAction action = consult(FileStep::Write, path, i);
        if (action == FaultAction::Fail) throwInjected(FileStep::Write, path, action);
        // A cut writes the first half of the patch, such as 5 of 10 bytes, and throws after
        // writing.
        const std::size_t size = action == FaultAction::Cut ? patch.bytes.size() / 2 : patch.bytes.size();
        if (::lseek(fd.get(), static_cast<off_t>(patch.offset), SEEK_SET) < 0) throwErrno("seek in", path, errno);
        if (const int err = writeFully(fd.get(), reinterpret_cast<const char*>(patch.bytes.data()), size)) {
            throwErrno("write", path, err);
        }
        if (action == FaultAction::Cut) throwInjected(FileStep::Write, path, action);
    }
    if (const FaultAction a = consult(FileStep::Fsync, path); a != FaultAction::Proceed) {
        throwInjected(FileStep::Fsync, path, a);
    }
    if (::fsync(fd.get()) != 0) throwErrno("flush", path, errno);
    if (fd.Close() != 0) throwErrno("close", path, errno);
}

// The hook sees a Copy step and then the steps of atomicWrite(), under the destination path, so a
// failed copy before the rename leaves an existing destination as it was.
void FileSystem::Copy(const std::string& from, const std::string& to, bool replace) {
    if (const FaultAction a = consult(FileStep::Copy, to); a != FaultAction::Proceed) {
        throwInjected(FileStep::Copy, to, a);
    }
    Fd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (src.get() < 0) throwErrno("open", from, errno);
    struct stat st{};
    if (::fstat(src.get(), &st) != 0) throwErrno("read", from, errno);
    if (!S_ISREG(st.st_mode)) throw FileSystemError("cannot copy '" + from + "': not a regular file");
    if (!replace && Exists(to)) throwErrno("copy to", to, EEXIST);
    const int srcFd = src.get();
    // Gathers short reads into full chunks, so chunk numbers do not depend on how read() splits
    // the data. A read error thrown here makes writeChunks() remove the temporary.
    atomicWrite(to, [srcFd, &from](char* buf) {
        std::size_t total = 0;
        while (total < FileSystem::kChunkSize) {
            const ssize_t n = ::read(srcFd, buf + total, FileSystem::kChunkSize - total);
            if (n < 0) {
                if (errno == EINTR) continue;
                throwErrno("read", from, errno);
            }
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
        }
        return total;
    });
}

void FileSystem::Move(const std::string& from, const std::string& to, bool replace) {
    if (const FaultAction a = consult(FileStep::Move, to); a != FaultAction::Proceed) {
        throwInjected(FileStep::Move, to, a);
    }
    if (!Exists(from)) throwErrno("move", from, ENOENT);
    if (!replace && Exists(to)) throwErrno("move to", to, EEXIST);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        fsyncDirectory(to);
        return;
    }
    // EXDEV means that the paths lie on different filesystems, where rename() cannot work. The
    // source is deleted only after the copy is complete and flushed, so a failure in between
    // leaves both files rather than none. A folder cannot go this way, as Copy() takes regular
    // files.
    if (errno != EXDEV) throwErrno("move to", to, errno);
    Copy(from, to, true);
    Delete(from);
}

// Returns false if there is nothing to delete, even if the file vanishes between lstat() and
// unlink(). lstat() does not follow links, so the link itself is removed, including a dangling one
// for which Exists() gives false.
bool FileSystem::Delete(const std::string& path) {
    if (const FaultAction a = consult(FileStep::Delete, path); a != FaultAction::Proceed) {
        throwInjected(FileStep::Delete, path, a);
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        throwErrno("delete", path, errno);
    }
    if (S_ISDIR(st.st_mode)) throwErrno("delete", path, EISDIR);
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return false;
        throwErrno("delete", path, errno);
    }
    return true;
}

void FileSystem::CreateDirectories(const std::string& path) {
    if (const FaultAction a = consult(FileStep::CreateDirectory, path); a != FaultAction::Proceed) {
        throwInjected(FileStep::CreateDirectory, path, a);
    }
    if (path.empty()) throw FileSystemError("cannot create a folder with an empty path");
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw FileSystemError("cannot create folder '" + path + "': " + ec.message());
    if (!DirectoryExists(path)) throwErrno("create folder", path, ENOTDIR);
}

// Returns the previous hook so that the caller can restore it; an empty hook turns injection off.
// A step that fetched the old hook before the swap may still run it.
FileFaultHook FileSystem::SetFaultHook(FileFaultHook hook) {
    auto next = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(g_hookMutex);
    FileFaultHook previous = g_hook ? *g_hook : FileFaultHook{};
    g_hook = std::move(next);
    return previous;
}

// Nested scopes must end in reverse order, since each puts back the hook it found.
ScopedFileFaultHook::ScopedFileFaultHook(FileFaultHook hook) : previous_(FileSystem::SetFaultHook(std::move(hook))) {}
ScopedFileFaultHook::~ScopedFileFaultHook() { FileSystem::SetFaultHook(std::move(previous_)); }

// Records matching steps and applies action to the one whose index equals at. For an atomic write
// of one chunk, at = 2 hits Fsync, after Open (0) and Write (1). Without at it just records, which
// shows how many fault points an operation has. The state is shared because a copy of the hook in
// use on another thread can outlive the injector.
FileFaultInjector::FileFaultInjector(std::optional<std::size_t> at, FaultAction action, std::string pathFilter)
    : shared_(std::make_shared<Shared>()),
      scope_([shared = shared_, at, action, filter = std::move(pathFilter)](const FileOp& op) {
          // Steps on other paths are neither recorded nor counted, so they do not shift the index.
          if (!filter.empty() && op.path.find(filter) == std::string::npos) return FaultAction::Proceed;
          std::lock_guard lock(shared->mutex);
          const std::size_t index = shared->steps.size();
          shared->steps.push_back(op);
          if (at && index == *at) {
              shared->fired = true;
              return action;
          }
          return FaultAction::Proceed;
      }) {}

std::vector<FileOp> FileFaultInjector::Steps() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->steps;
}

std::size_t FileFaultInjector::StepCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->steps.size();
}

bool FileFaultInjector::Fired() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->fired;
}

}  // namespace Kinet

/*
 * Stores a string as the whole text of its file with no coding in between, and runs whole-file
 * byte reads and writes on the worker pool.
 */
#include "persistence/archive/object_archives.h"

#include "kinet/threads.h"

namespace Terravel::Archive {

void FileArchive::ObjectSerialize(const std::string& filePath, const std::string& data) {
    Kinet::FileSystem::WriteAllTextAtomic(filePath, data);
}

std::optional<std::string> FileArchive::DeserializeObject(const std::string& filePath) {
    // A failed read may throw; LoadingOnBackground catches it and tries the backup.
    return Kinet::FileSystem::ReadAllText(filePath);
}

void FileArchive::OnDisposed() { ReleaseAs(IFileArchive::CacheKind()); }

Kinet::Task<std::vector<std::uint8_t>> FileUtils::ToBytesAsync(std::string filePath) {
    return Kinet::WorkerPool::Run([filePath] { return Kinet::FileSystem::ReadAllBytes(filePath); });
}

Kinet::Task<void> FileUtils::WriteBytesAsync(std::string filePath, std::vector<std::uint8_t> bytes) {
    // Does not pass through the path's FileLane.
    return Kinet::WorkerPool::Run(
        [filePath, bytes = std::move(bytes)] { Kinet::FileSystem::WriteAllBytesAtomic(filePath, bytes); });
}

}  // namespace Terravel::Archive

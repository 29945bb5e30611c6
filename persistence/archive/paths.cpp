/*
 * Joins archive paths as plain text, and answers the thread check by looking for a current
 * synchronization context instead of comparing thread ids.
 */
#include "persistence/archive/paths.h"

#include "kinet/application.h"
#include "kinet/filesystem.h"
#include "kinet/thread.h"
#include "persistence/archive/errors.h"
#include "persistence/archive/runtime_checker.h"

namespace Terravel::Archive {

std::string ArchiveFolder(std::string_view folder) {
    return JoinPath(Kinet::Application::PersistentDataPath(), folder);
}

std::string JoinPath(const std::string& folder, std::string_view file) {
    if (folder.empty()) return std::string(file);
    std::string out = folder;
    // "a" and "a/" joined with "b" both give "a/b". One spelling matters because FileLane::For
    // looks lanes up by path text.
    if (out.back() != '/') out.push_back('/');
    out.append(file);
    return out;
}

void EnsureFolder(const std::string& folder) {
    if (!Kinet::FileSystem::DirectoryExists(folder)) Kinet::FileSystem::CreateDirectories(folder);
}

void RuntimeChecker::CheckMainThread() {
    if (!IsMainThread()) throw AssertionError("Method Called required on main thread.");
}

bool RuntimeChecker::IsMainThread() { return Kinet::SynchronizationContext::Current() != nullptr; }

}  // namespace Terravel::Archive

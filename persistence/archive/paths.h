#pragma once
// Where the archives keep their files, under the host's persistent data folder.
#include <string>
#include <string_view>

namespace Terravel::Archive {

// The persistent data folder joined with a folder name ("ObjectFiles", "Preferences", "SQLite3").
std::string ArchiveFolder(std::string_view folder);
// folder + "/" + file
std::string JoinPath(const std::string& folder, std::string_view file);
// Creates the folder and its parents when missing.
void EnsureFolder(const std::string& folder);

}  // namespace Terravel::Archive

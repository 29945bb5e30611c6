#pragma once
// The archive name rule shared by every entry point: the argument's directory part
// and last extension are dropped ("dir/profile.json" names "profile"), and a name
// that could leave its folder or names nothing is refused.
#include <string>
#include <string_view>

namespace Terravel::Archive {

// The archive name of an argument; ArgumentError "Invalidated archive name :" + argument
// for a blank result or an argument holding NUL, "..", or a backslash in its name.
std::string ArchiveNameOf(std::string_view argument);

// Checks a file name that an archive is built with (archive name + extension):
// ArgumentError unless it is a plain name that stays in its folder.
void CheckArchiveFileName(std::string_view fileName);

// ArchiveNameOf without the error: false when refused.
bool TryArchiveNameOf(std::string_view argument, std::string& name);

}  // namespace Terravel::Archive

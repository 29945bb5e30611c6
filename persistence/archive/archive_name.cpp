/*
 * Reduces an argument to the bare name that cache keys and file names are built from, and refuses
 * arguments that give no usable one. TryArchiveNameOf holds the rule and reports a refusal as
 * false; the two other entry points turn that into ArgumentError.
 */
#include "persistence/archive/archive_name.h"

#include "persistence/archive/errors.h"

namespace Terravel::Archive {

namespace {

bool IsBlank(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return false;
    }
    return true;
}

}  // namespace

bool TryArchiveNameOf(std::string_view argument, std::string& name) {
    if (argument.find('\0') != std::string_view::npos) return false;
    // Tested on the whole argument, directory part included, so "../x/profile" is refused although
    // only "profile" would remain.
    if (argument.find("..") != std::string_view::npos) return false;
    std::string_view file = argument;
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
    if (auto dot = file.find_last_of('.'); dot != std::string_view::npos) file = file.substr(0, dot);
    // A backslash is no separator here, but on other hosts it is: never let one through.
    if (file.find('\\') != std::string_view::npos) return false;
    // Catches "saves/" and ".json", which are empty once the directory and extension are cut. The
    // output is still untouched at this point.
    if (IsBlank(file)) return false;
    name.assign(file);
    return true;
}

std::string ArchiveNameOf(std::string_view argument) {
    std::string name;
    if (!TryArchiveNameOf(argument, name)) {
        throw ArgumentError("Invalidated archive name :" + std::string(argument));
    }
    return name;
}

void CheckArchiveFileName(std::string_view fileName) {
    std::string name;
    if (fileName.find('/') != std::string_view::npos || !TryArchiveNameOf(fileName, name)) {
        throw ArgumentError("Invalidated archive name :" + std::string(fileName));
    }
}

}  // namespace Terravel::Archive

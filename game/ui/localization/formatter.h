#pragma once
#include <string>
#include <string_view>

namespace Languages::Library::Utils::Formatter {

// Whitespace becomes "_", the text is split at "_" (empty parts kept) and each non-empty part
// starts upper-case, joined without a separator: "level title" and "level_title" give
// "LevelTitle".
std::string ConvertToCamelCase(std::string_view name);

}  // namespace Languages::Library::Utils::Formatter

#include "game/ui/localization/formatter.h"

#include <cctype>

namespace Languages::Library::Utils::Formatter {

std::string ConvertToCamelCase(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool partStart = true;
    for (char c : name) {
        if (c == '_' || std::isspace(static_cast<unsigned char>(c))) {
            partStart = true;
            continue;
        }
        // Only ASCII letters change case; other bytes (UTF-8 included) stay as written.
        out.push_back(partStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        partStart = false;
    }
    return out;
}

}  // namespace Languages::Library::Utils::Formatter

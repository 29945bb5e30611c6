/*
 * Parses "major.minor.revision" text and derives an ordering key and a hash from the three
 * numbers.
 */
#include "game/app/base/version_meta_data.h"

#include <charconv>
#include <functional>

namespace {

int parsePart(std::string_view part) {
    int value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be a number: "3b", an empty part and a value too large for int all read
    // as 0.
    if (ec != std::errc() || end != part.data() + part.size()) return 0;
    return value;
}

}  // namespace

VersionMetaData::VersionMetaData(std::string_view text) {
    int* parts[] = {&Major, &Minor, &Revision};
    std::size_t start = 0;
    // A fourth part is ignored, and parts missing from the end leave their members untouched.
    // After a trailing dot start equals the size, which still yields one empty part.
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        *parts[i] = parsePart(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
}

// Version 1.2.3 gives 1048576 + 2048 + 3 = 1050627. The key sorts like the version while Minor and
// Revision stay within 0 to 1023 and Major within 0 to 2047.
std::int32_t VersionMetaData::OrderKey() const {
    // Computed unsigned so that out-of-range parts wrap instead of overflowing.
    const auto key = (static_cast<std::uint32_t>(Major) << 20) +
                     (static_cast<std::uint32_t>(Minor) << 10) +
                     static_cast<std::uint32_t>(Revision);
    return static_cast<std::int32_t>(key);
}

std::size_t VersionMetaData::GetHashCode() const {
    std::size_t h = std::hash<int>{}(Major);
    h = h * 31 + std::hash<int>{}(Minor);
    h = h * 31 + std::hash<int>{}(Revision);
    return h;
}

#pragma once
// A version number "major.minor.revision" with an ordering.
#include <cstdint>
#include <string_view>

struct VersionMetaData {
    static constexpr const char* MinVersion = "0.0.0";
    static constexpr const char* MaxVersion = "999.999.999";

    int Major = 0;
    int Minor = 0;
    int Revision = 0;

    VersionMetaData() = default;
    // Parts that are missing or not decimal numbers stay 0; parts after the third are ignored.
    explicit VersionMetaData(std::string_view text);

    // (Major << 20) + (Minor << 10) + Revision as a 32-bit signed number.
    std::int32_t OrderKey() const;

    bool operator==(const VersionMetaData& other) const = default;
    bool operator<(const VersionMetaData& other) const { return OrderKey() < other.OrderKey(); }
    bool operator>(const VersionMetaData& other) const { return OrderKey() > other.OrderKey(); }
    bool operator<=(const VersionMetaData& other) const { return OrderKey() <= other.OrderKey(); }
    bool operator>=(const VersionMetaData& other) const { return OrderKey() >= other.OrderKey(); }

    std::size_t GetHashCode() const;
};

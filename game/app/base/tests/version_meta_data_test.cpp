/*
 * Checks how version text becomes three numbers and how those numbers are ordered, then,
 * separately, what NuvixDebug writes to the console at each level.
 */
#include "game/app/base/version_meta_data.h"

#include <gtest/gtest.h>

#include "game/app/base/nuvix_debug.h"
#include "kinet/console.h"

namespace {

TEST(VersionMetaData, Parsing) {
    struct Case {
        const char* text;
        int major, minor, revision;
    };
    // Each part is read by itself: "1.x.5" loses only its middle part, "..7" still fills the
    // third, and the leading space in " 1.2" makes the first part 0.
    const Case cases[] = {{"1.2.3", 1, 2, 3},   {"2", 2, 0, 0},    {"1.x.5", 1, 0, 5},
                          {"1.2.3.4", 1, 2, 3}, {"", 0, 0, 0},     {"..7", 0, 0, 7},
                          {"1.-2.3", 1, -2, 3}, {" 1.2", 0, 2, 0}, {"999.999.999", 999, 999, 999}};
    for (const auto& c : cases) {
        VersionMetaData v(c.text);
        EXPECT_EQ(v.Major, c.major) << c.text;
        EXPECT_EQ(v.Minor, c.minor) << c.text;
        EXPECT_EQ(v.Revision, c.revision) << c.text;
    }
}

TEST(VersionMetaData, Ordering) {
    // Compared as text, "1.10.0" would come before "1.9.9"; the order keys are 1058816 and
    // 1057801, so it comes after.
    const VersionMetaData a("1.10.0"), b("1.9.9"), c("1.2.3"), d("1.2.3");
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(c == d);
    EXPECT_FALSE(c != d);
    EXPECT_FALSE(c < d);
    EXPECT_FALSE(c > d);
    EXPECT_TRUE(c <= d && c >= d);
    EXPECT_EQ(c.GetHashCode(), d.GetHashCode());
    // The highest version has the key 1048551399, which still fits a signed 32-bit number.
    EXPECT_TRUE(VersionMetaData(VersionMetaData::MinVersion) <
                VersionMetaData(VersionMetaData::MaxVersion));
}

TEST(NuvixDebug, LevelsAndFormats) {
    Kinet::ConsoleCapture capture;
    NuvixDebug::Log("plain");
    NuvixDebug::LogWarning("warn");
    NuvixDebug::LogError("err");
    NuvixDebug::LogFormat("level {0} of {1}", 3, 5);
    // Index 2 has no argument here, so the placeholder stays as written and the unused "x" is
    // appended after a space.
    NuvixDebug::LogErrorFormat("bad {2}", "x");
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].type, Kinet::LogType::Log);
    EXPECT_EQ(entries[1].type, Kinet::LogType::Warning);
    EXPECT_EQ(entries[2].type, Kinet::LogType::Error);
    EXPECT_EQ(entries[3].condition, "level 3 of 5");
    EXPECT_EQ(entries[4].condition, "bad {2} x");
}

}  // namespace

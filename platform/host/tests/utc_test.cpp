/*
 * Checks a table of texts against the UTC parser, which needs no host, then reads the UTC clock
 * before and after one host frame, with the start instant fixed before the host boots.
 */
#include <gtest/gtest.h>

#include "kinet/host_testing.h"
#include "kinet/time.h"

namespace {

using Kinet::Time;

TEST(UtcInstant, MillisecondsAndIsoForms) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // A zone offset is subtracted: 01:00 at +01:00 and 19:00 the day before at -0500 both name
    // midnight UTC.
    const Case cases[] = {
        {"1767225600000", 1767225600000},
        {"0", 0},
        {"-1000", -1000},
        {"2026-01-01T00:00:00Z", 1767225600000},
        {"2026-01-01", 1767225600000},
        {"2026-01-01T00:00:00.123Z", 1767225600123},
        {"2026-01-01T01:00:00+01:00", 1767225600000},
        {"2025-12-31T19:00:00-0500", 1767225600000},
        {"2024-02-29T12:00Z", 1709208000000},
        {"1970-01-01T00:00:00.5Z", 500},
        {"2026-01-01T00:00:00", std::nullopt},  // no zone
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-01-01T24:00:00Z", std::nullopt},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
        {"12ab", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Time::ParseUtcInstant(c.text), c.ms) << c.text;
}

class UtcClock : public Kinet::HostFixture {
protected:
    void BeforeBoot() override { options_.utcStartMs = 1767225600000; }
};

TEST_F(UtcClock, MicrosecondsFollowTheVirtualClockAndMillisecondsTruncate) {
    EXPECT_EQ(Time::UtcNowMicros(), 1767225600000000);
    Kinet::Host::RunFrames(1);  // 16667 µs
    EXPECT_EQ(Time::UtcNowMicros(), 1767225600016667);
    // The 16.667 ms of the frame lose their fraction and count as 16, where rounding would give
    // 17.
    EXPECT_EQ(Time::UtcNowMs(), 1767225600016);
}

}  // namespace

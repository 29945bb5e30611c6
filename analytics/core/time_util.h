#pragma once
// The family's millisecond clock: the time stamp of events, the period filter and
// the profile.
#include <cstdint>

namespace Kordane::Core::Utils {

class TimeUtil {
public:
    // UTC milliseconds since 1970-01-01 00:00:00, rounded to the nearest, a tie to the even one.
    static std::int64_t TimeMilliseconds();
    // The same rounding of a microsecond count.
    static std::int64_t RoundMicrosToMillis(std::int64_t micros);
};

}  // namespace Kordane::Core::Utils

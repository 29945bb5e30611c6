/*
 * Issues UTC millisecond stamps that keep rising within the process even if the clock stalls or
 * steps back. With a last stamp of 1000 and a clock at 990, the next is 1001.
 */
#include "game/app/snapshot_time_stamp.h"

#include <atomic>
#include <limits>

#include "kinet/time.h"

namespace {

std::atomic<std::int64_t>& LastStamp() {
    static std::atomic<std::int64_t> last{std::numeric_limits<std::int64_t>::min()};
    return last;
}

}  // namespace

std::int64_t NewSnapshotTimeStamp() {
    const std::int64_t now = Kinet::Time::UtcNowMs();
    auto& last = LastStamp();
    std::int64_t previous = last.load();
    std::int64_t next = 0;
    // A failed exchange reloads previous, so next is worked out again from the newer value.
    do {
        if (previous == std::numeric_limits<std::int64_t>::min() || now > previous) {
            next = now;
        } else {
            // Saturates rather than wraps on a stamp read from a damaged file.
            next = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
        }
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

// Raises the floor so that later stamps exceed this one; lower or equal stamps change nothing.
void ObserveSnapshotTimeStamp(std::int64_t stamp) {
    auto& last = LastStamp();
    std::int64_t previous = last.load();
    while (stamp > previous && !last.compare_exchange_weak(previous, stamp)) {
    }
}

void ResetSnapshotTimeStampsForTests() { LastStamp().store(std::numeric_limits<std::int64_t>::min()); }

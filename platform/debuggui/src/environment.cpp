/*
 * Answers memory and quality queries: the memory figures are read from the C library's allocator
 * on each call, and the quality level is one process-wide atomic index into the name list.
 */
#include "kinet/environment.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

namespace Kinet {

namespace {
struct MallocFigures {
    std::int64_t reserved = 0, allocated = 0;
};
MallocFigures Figures() {
    const struct mallinfo2 m = mallinfo2();
    MallocFigures f;
    // Blocks mapped on their own lie outside the arenas, so they count on both sides: arena 10, in
    // use 6 and mapped 4 give 14 reserved, 10 allocated and 4 unused.
    f.reserved = static_cast<std::int64_t>(m.arena + m.hblkhd);
    f.allocated = static_cast<std::int64_t>(m.uordblks + m.hblkhd);
    return f;
}

std::atomic<int>& Level() {
    static std::atomic<int> level{static_cast<int>(QualitySettings::names().size()) - 1};
    return level;
}
}  // namespace

std::int64_t Profiler::GetTotalReservedMemoryLong() { return Figures().reserved; }
std::int64_t Profiler::GetTotalAllocatedMemoryLong() { return Figures().allocated; }
std::int64_t Profiler::GetTotalUnusedReservedMemoryLong() {
    const MallocFigures f = Figures();
    return std::max<std::int64_t>(0, f.reserved - f.allocated);
}

const std::vector<std::string>& QualitySettings::names() {
    static const std::vector<std::string> kNames = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    return kNames;
}

int QualitySettings::GetQualityLevel() { return Level().load(); }

void QualitySettings::SetQualityLevel(int level) {
    // Out-of-range levels stick to the ends: 9 becomes 5 and -1 becomes 0.
    Level() = std::clamp(level, 0, static_cast<int>(names().size()) - 1);
}

void QualitySettings::IncreaseLevel() { SetQualityLevel(GetQualityLevel() + 1); }
void QualitySettings::DecreaseLevel() { SetQualityLevel(GetQualityLevel() - 1); }
void QualitySettings::ResetForTests() { SetQualityLevel(static_cast<int>(names().size()) - 1); }

}  // namespace Kinet

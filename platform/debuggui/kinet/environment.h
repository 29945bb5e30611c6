#pragma once
// Facts and actions of the debug console's environment pages beyond SystemInfo: the allocator's
// memory figures, the graphics quality levels, and a garbage collection that has nothing to do.
#include <cstdint>
#include <string>
#include <vector>

namespace Kinet {

class Profiler {
public:
    // Bytes the allocator holds from the system, the part of it in use, and the rest.
    static std::int64_t GetTotalReservedMemoryLong();
    static std::int64_t GetTotalAllocatedMemoryLong();
    static std::int64_t GetTotalUnusedReservedMemoryLong();
    // There is no managed heap: 0.
    static std::int64_t GetMonoHeapSizeLong() { return 0; }
    static std::int64_t GetMonoUsedSizeLong() { return 0; }
};

class QualitySettings {
public:
    // "Very Low" to "Ultra"; the current level starts at the last.
    static const std::vector<std::string>& names();
    static int GetQualityLevel();
    // Clamped to the named levels.
    static void SetQualityLevel(int level);
    static void IncreaseLevel();
    static void DecreaseLevel();
    static void ResetForTests();
};

class GC {
public:
    // Nothing to collect: memory is freed as its owners go.
    static void Collect() {}
};

}  // namespace Kinet

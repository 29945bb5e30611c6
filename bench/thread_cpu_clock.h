#pragma once
// This thread's CPU time, for what a benchmark reports beside its clock.
#include <ctime>

namespace Bench {

inline double ThreadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

}  // namespace Bench

#pragma once
// Elapsed seconds for the timing lines of the generators.
#include <chrono>

namespace ZorrinDemo::Algorithm::detail {

class Stopwatch {
public:
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace ZorrinDemo::Algorithm::detail

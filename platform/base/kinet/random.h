#pragma once
// The engine's shared random source. The game never seeds it; tools seed it so
// that their output can be made again.
#include <cstdint>
#include <mutex>

namespace Kinet {

// A seeded 32-bit generator (xoshiro128**) with a platform-independent mapping
// to ranges, so one seed gives the same numbers on every machine.
class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed = 0x5eed);
    void Seed(std::uint64_t seed);
    std::uint32_t NextU32();
    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
    // The same over 64 bits (two draws), for spans beyond 32 bits.
    std::int64_t Range64(std::int64_t minInclusive, std::int64_t maxExclusive);
    // Uniform float in [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive);
    // Uniform float in [0, 1].
    float Value();

private:
    std::uint32_t s_[4];
};

// The process-wide shared source, guarded for use from any thread.
class Random {
public:
    static void InitState(std::uint64_t seed);
    static int Range(int minInclusive, int maxExclusive);
    static std::int64_t Range64(std::int64_t minInclusive, std::int64_t maxExclusive);
    static float Range(float minInclusive, float maxInclusive);
    static float Value();

private:
    static std::mutex& Mutex();
    static RandomSource& Source();
};

}  // namespace Kinet

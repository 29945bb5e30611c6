/*
 * Generates pseudo-random numbers from four 32-bit words of state filled from a 64-bit seed, so
 * the same seed and order of calls give the same sequence. NextU32 is the step that advances the
 * state, and the range and value methods scale its output. RandomSource does no locking; Random's
 * range, value and seeding functions share one source behind a mutex.
 */
#include "kinet/random.h"

#include <chrono>

namespace Kinet {
namespace {
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
}  // namespace

RandomSource::RandomSource(std::uint64_t seed) { Seed(seed); }

void RandomSource::Seed(std::uint64_t seed) {
    std::uint64_t x = seed;
    std::uint64_t a = splitmix(x), b = splitmix(x);
    s_[0] = static_cast<std::uint32_t>(a);
    s_[1] = static_cast<std::uint32_t>(a >> 32);
    s_[2] = static_cast<std::uint32_t>(b);
    s_[3] = static_cast<std::uint32_t>(b >> 32);
    // An all-zero state would map to itself and return 0 forever.
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

std::uint32_t RandomSource::NextU32() {
    // This is the xoshiro128** step. The result is taken before the state changes, and the order
    // of the xors matters because later ones use words already updated.
    const std::uint32_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint32_t t = s_[1] << 9;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 11);
    return result;
}

int RandomSource::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // Widened first, since the difference of two ints can exceed the int range.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    // Keeping the top 32 bits of the product maps the draw onto 0 to span - 1: with span 10, a
    // draw of 2147483648 picks 5.
    const std::uint64_t pick = (static_cast<std::uint64_t>(NextU32()) * span) >> 32;
    return static_cast<int>(static_cast<std::int64_t>(minInclusive) + static_cast<std::int64_t>(pick));
}

std::int64_t RandomSource::Range64(std::int64_t minInclusive, std::int64_t maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    // Unsigned subtraction gives the right span even from the lowest to the highest 64-bit value.
    const auto span = static_cast<std::uint64_t>(maxExclusive) - static_cast<std::uint64_t>(minInclusive);
    // Drawn in its own statement to fix which draw forms the high half.
    const std::uint64_t high = NextU32();
    const std::uint64_t bits = (high << 32) | NextU32();
    const auto pick = static_cast<std::uint64_t>((static_cast<unsigned __int128>(bits) * span) >> 64);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(minInclusive) + pick);
}

// The divisor is the largest draw, so both 0 and 1 can come out.
float RandomSource::Value() { return static_cast<float>(static_cast<double>(NextU32()) / 4294967295.0); }

float RandomSource::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

std::mutex& Random::Mutex() {
    static std::mutex m;
    return m;
}

RandomSource& Random::Source() {
    // Seeded from the clock at first use; a repeatable sequence needs InitState.
    static RandomSource source(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return source;
}

void Random::InitState(std::uint64_t seed) {
    std::lock_guard lock(Mutex());
    Source().Seed(seed);
}

int Random::Range(int minInclusive, int maxExclusive) {
    std::lock_guard lock(Mutex());
    return Source().Range(minInclusive, maxExclusive);
}

std::int64_t Random::Range64(std::int64_t minInclusive, std::int64_t maxExclusive) {
    std::lock_guard lock(Mutex());
    return Source().Range64(minInclusive, maxExclusive);
}

float Random::Range(float minInclusive, float maxInclusive) {
    std::lock_guard lock(Mutex());
    return Source().Range(minInclusive, maxInclusive);
}

float Random::Value() {
    std::lock_guard lock(Mutex());
    return Source().Value();
}

}  // namespace Kinet

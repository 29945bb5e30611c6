#include "kinet/time.h"

#include <cmath>

#include "engine.h"
#include "kinet/console.h"

namespace Kinet {

namespace {
const detail::ClockState& Clock() { return detail::Engine::Get().clock; }
float Seconds(std::int64_t micros) { return static_cast<float>(static_cast<double>(micros) / 1e6); }
double SecondsDouble(std::int64_t micros) { return static_cast<double>(micros) / 1e6; }
}  // namespace

float Time::time() { return Seconds(Clock().scaled); }
double Time::timeAsDouble() { return SecondsDouble(Clock().scaled); }
float Time::deltaTime() { return Seconds(Clock().scaledDelta); }
float Time::unscaledTime() { return Seconds(Clock().unscaled); }
double Time::unscaledTimeAsDouble() { return SecondsDouble(Clock().unscaled); }
float Time::unscaledDeltaTime() { return Seconds(Clock().unscaledDelta); }
float Time::realtimeSinceStartup() { return Seconds(Clock().RealNow()); }
double Time::realtimeSinceStartupAsDouble() { return SecondsDouble(Clock().RealNow()); }
int Time::frameCount() { return Clock().frameCount; }
float Time::timeSinceLevelLoad() { return Seconds(Clock().scaled - Clock().levelLoadScaled); }
float Time::timeScale() { return Clock().timeScale; }

void Time::SetTimeScale(float scale) {
    if (!(scale >= 0.0f) || std::isinf(scale)) {
        Debug::LogError("Time scale must be a finite number of 0 or more");
        return;
    }
    detail::Engine::Get().clock.timeScale = scale;
}

std::int64_t Time::UtcNowMs() { return Clock().utcStartMs + Clock().RealNow() / 1000; }
std::int64_t Time::ScaledMicros() { return Clock().scaled; }
std::int64_t Time::UnscaledMicros() { return Clock().unscaled; }
std::int64_t Time::RealtimeMicros() { return Clock().RealNow(); }

namespace detail {

std::int64_t ClockState::RealNow() const {
    if (mode == ClockMode::Virtual) return unscaled;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 realStart)
        .count();
}

void ClockState::Advance() {
    if (mode == ClockMode::Virtual) {
        unscaledDelta = stepMicros;
    } else {
        auto now = std::chrono::steady_clock::now();
        unscaledDelta = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(now - lastFrameReal).count());
        lastFrameReal = now;
    }
    scaledDelta = std::llround(static_cast<double>(unscaledDelta) * static_cast<double>(timeScale));
    unscaled += unscaledDelta;
    scaled += scaledDelta;
    ++frameCount;
}

}  // namespace detail
}  // namespace Kinet

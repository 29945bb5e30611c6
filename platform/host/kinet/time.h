#pragma once
// The engine clock. One master integer clock (microseconds) advanced by the host
// once per frame; every view below is derived from it. Engine properties keep
// their lowercase engine names.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Kinet {

class Time {
public:
    // Scaled game time: advances by deltaTime each frame.
    static float time();
    static double timeAsDouble();
    static float deltaTime();
    // Unscaled frame time: ignores timeScale.
    static float unscaledTime();
    static double unscaledTimeAsDouble();
    static float unscaledDeltaTime();
    // Seconds since start-up. On the real clock this moves within a frame; on the
    // virtual clock it equals unscaled frame time.
    static float realtimeSinceStartup();
    static double realtimeSinceStartupAsDouble();
    // Frames run since boot (0 before the first frame, 1 during it).
    static int frameCount();
    // Scaled seconds since the last single-mode scene load finished.
    static float timeSinceLevelLoad();

    // Multiplier of scaled time; 0 stops scaled time (and scaled delays). Negative values are
    // refused.
    static float timeScale();
    static void SetTimeScale(float scale);

    // Current UTC time in milliseconds since the Unix epoch: the epoch at boot plus
    // realtime since start-up, so the virtual clock gives reproducible stamps.
    static std::int64_t UtcNowMs();
    // The same instant in microseconds (UtcNowMs is this truncated to milliseconds).
    static std::int64_t UtcNowMicros();

    // An instant given as UTC epoch milliseconds ("1767225600000") or ISO-8601
    // ("2026-01-01T00:00:00Z", "2026-01-01T01:00:00.250+01:00", "2026-01-01" for midnight UTC);
    // none for anything else.
    static std::optional<std::int64_t> ParseUtcInstant(std::string_view text);

    // The master clock in microseconds, for code that must not lose precision.
    static std::int64_t ScaledMicros();
    static std::int64_t UnscaledMicros();
    static std::int64_t RealtimeMicros();
};

}  // namespace Kinet

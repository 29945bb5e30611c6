/*
 * Keeps the frame clock in whole microseconds and converts it to seconds for callers. Advance
 * works out the scaled and unscaled deltas and adds them to their totals, so the frame times hold
 * still until the next Advance. The realtime and UTC getters read the steady clock instead, except
 * in virtual mode, where they follow the unscaled total. ParseUtcInstant stands apart from the
 * clock and turns text into milliseconds since 1970.
 */
#include "kinet/time.h"

#include <cmath>

#include "engine.h"
#include "kinet/console.h"

namespace Kinet {

namespace {
const detail::ClockState& Clock() { return detail::Engine::Get().clock; }
// Divides in double and narrows last, so the float is rounded from the exact count and not from an
// already rounded one.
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
    // The negated test also refuses NaN, for which each comparison is false. Zero is accepted and
    // stops scaled time while unscaled time runs on.
    if (!(scale >= 0.0f) || std::isinf(scale)) {
        Debug::LogError("Time scale must be a finite number of 0 or more");
        return;
    }
    detail::Engine::Get().clock.timeScale = scale;
}

std::int64_t Time::UtcNowMs() { return Clock().utcStartMs + Clock().RealNow() / 1000; }
std::int64_t Time::UtcNowMicros() { return Clock().utcStartMs * 1000 + Clock().RealNow(); }
std::int64_t Time::ScaledMicros() { return Clock().scaled; }
std::int64_t Time::UnscaledMicros() { return Clock().unscaled; }
std::int64_t Time::RealtimeMicros() { return Clock().RealNow(); }

namespace detail {

std::int64_t ClockState::RealNow() const {
    // Virtual time moves only in Advance, so two reads within one frame are equal.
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
    // A scale of 1 keeps the integer as it is. Otherwise the product is rounded to whole
    // microseconds: 33333 at scale 0.5 is 16666.5 and becomes 16667.
    scaledDelta = timeScale == 1.0f ? unscaledDelta
                                    : std::llround(static_cast<double>(unscaledDelta) * static_cast<double>(timeScale));
    unscaled += unscaledDelta;
    scaled += scaledDelta;
    ++frameCount;
}

}  // namespace detail
}  // namespace Kinet

namespace Kinet {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last in
    // the shifted year. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly count digits and fails on short text or another character. On failure out may hold
// a partial value.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// Takes either a plain integer, returned unchanged as milliseconds, or a date with an optional
// time. Digits alone are a number, so "2024" means 2024 ms and not a year. Text that fits neither
// form gives nullopt.
std::optional<std::int64_t> Time::ParseUtcInstant(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool allDigits = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-' && text.size() > 1)) allDigits = false;
    }
    if (allDigits) {
        // 18 characters, sign included, stay below the 64-bit limit of about 9.2e18, so the sum
        // can't overflow.
        if (text.size() > 18) return std::nullopt;
        std::int64_t value = 0;
        const bool negative = text[0] == '-';
        for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) value = value * 10 + (text[i] - '0');
        return negative ? -value : value;
    }
    int year = 0, month = 0, day = 0;
    // The length test comes before text[4] and text[7] are read, so short text fails without an
    // access past its end.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table allows 29 days in February; the last test takes the 29th away in common years.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) {
        return std::nullopt;
    }
    std::int64_t ms = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400000;
    // A date alone means midnight UTC and needs no zone.
    if (text.size() == 10) return ms;
    int hour = 0, minute = 0, second = 0;
    if ((text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, hour) || text.size() < 16 ||
        text[13] != ':' || !digits(text, 14, 2, minute)) {
        return std::nullopt;
    }
    std::size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        if (!digits(text, at + 1, 2, second)) return std::nullopt;
        at += 3;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    ms += (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * 1000;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int scale = 100, fraction = 0;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // The scale runs 100, 10, 1, 0, so ".5" adds 500 ms and ".1239" adds 123: digits after
            // the third are read but cut off, not rounded.
            if (scale > 0) fraction += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
        ms += fraction;
    }
    if (at == text.size()) return std::nullopt;  // a zone is required with a time
    if (text[at] == 'Z' && at + 1 == text.size()) return ms;
    if (text[at] == '+' || text[at] == '-') {
        int oh = 0, om = 0;
        if (!digits(text, at + 1, 2, oh)) return std::nullopt;
        std::size_t next = at + 3;
        if (next < text.size() && text[next] == ':') ++next;
        if (!digits(text, next, 2, om) || next + 2 != text.size() || oh > 23 || om > 59) return std::nullopt;
        const std::int64_t offset = (static_cast<std::int64_t>(oh) * 60 + om) * 60000;
        // The offset says how far local time is ahead of UTC, so it is taken off: 12:00+02:00
        // becomes 10:00 UTC.
        return text[at] == '+' ? ms - offset : ms + offset;
    }
    return std::nullopt;
}

}  // namespace Kinet

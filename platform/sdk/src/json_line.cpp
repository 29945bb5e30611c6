/*
 * Appends JSON strings and numbers to a buffer the caller owns. Text is split by forEachValid into
 * ASCII bytes, whole multi-byte sequences and replacements for bad bytes, so string output is
 * well-formed UTF-8 whatever comes in. Numbers go through std::to_chars, which ignores the locale.
 * Commas, colons and braces are left to the caller.
 */
#include "kinet/sdk/json_line.h"

#include <charconv>
#include <cmath>

namespace Kinet::Sdk::JsonLine {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    // These bounds apply to the second byte only; later bytes are held to 0x80..0xBF by the loop.
    // For E2 82 AC, n is 3, 82 is within the bounds and AC passes the loop, so the result is 3.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;       // no overlong forms
        if (c == 0xED) hi = 0x9F;       // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must precede the reads below, or a sequence cut off by the end of the text would be read
    // past that end.
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return n;
}

template <typename F>
void forEachValid(std::string_view text, F&& emit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            emit(text.substr(i, 1), true);
            ++i;
            continue;
        }
        const std::size_t n = sequenceLength(text, i);
        if (n == 0) {
            emit(kReplacement, false);
            // Skipping a single byte keeps a good character that follows a bad one. A cut-off E2
            // 82 at the end therefore gives two replacements.
            ++i;
        } else {
            emit(text.substr(i, n), false);
            i += n;
        }
    }
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachValid(text, [&](std::string_view part, bool) { out.append(part); });
    return out;
}

void AppendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    forEachValid(text, [&](std::string_view part, bool ascii) {
        if (!ascii) {
            out.append(part);
            return;
        }
        const char c = part[0];
        switch (c) {
            case '"': out.append("\\\""); return;
            case '\\': out.append("\\\\"); return;
            case '\b': out.append("\\b"); return;
            case '\f': out.append("\\f"); return;
            case '\n': out.append("\\n"); return;
            case '\r': out.append("\\r"); return;
            case '\t': out.append("\\t"); return;
            default: break;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out.append("\\u00");
            out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
            out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        } else {
            out.push_back(c);
        }
    });
    out.push_back('"');
}

void AppendInt(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

namespace {
// Kept generic so that a float is not widened first: 0.1f gives 0.1, while the same value as a
// double would give 0.10000000149011612.
template <typename F>
void appendFloating(std::string& out, F value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}
}  // namespace

void AppendDouble(std::string& out, double value) { appendFloating(out, value); }
void AppendFloat(std::string& out, float value) { appendFloating(out, value); }

}  // namespace Kinet::Sdk::JsonLine

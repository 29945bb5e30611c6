/*
 * Fills composite patterns such as "{0,5:X4}" from a list of arguments. TryFormatArgs and
 * FormatArgs share one parser, which copies literal text, reads an item's index, width and format,
 * has the chosen argument render itself and pads the result. Rendering goes by the argument's
 * kind: text and bools are appended directly, while numbers first have their format parsed into a
 * letter and a precision. A false return from a renderer becomes a Malformed exception, caught
 * inside the parser, so callers see an empty optional or the unformatted pattern.
 */
#include "kinet/format.h"

#include <locale>
#include <optional>

#include "kinet/console.h"
#include "kinet/numbers.h"

namespace Kinet {
namespace {

struct Spec {
    char letter = 0;  // upper case; 0 for no format
    bool lower = false;
    // Absent differs from zero: "F" gives two decimals, while "F0" gives none and no point.
    std::optional<int> precision;
};

// A standard format: one letter and up to three digits. Anything else is not supported.
std::optional<Spec> parseSpec(std::string_view format) {
    Spec spec;
    if (format.empty()) return spec;
    char c = format[0];
    if (c >= 'a' && c <= 'z') {
        spec.lower = true;
        c = static_cast<char>(c - 'a' + 'A');
    }
    if (c < 'A' || c > 'Z') return std::nullopt;
    spec.letter = c;
    // With at most three digits the precision stays within 999, so the sum below cannot overflow.
    // "x4" ends as letter 'X', lower set, precision 4.
    if (format.size() > 4) return std::nullopt;
    if (format.size() > 1) {
        int p = 0;
        for (char d : format.substr(1)) {
            if (d < '0' || d > '9') return std::nullopt;
            p = p * 10 + (d - '0');
        }
        spec.precision = p;
    }
    return spec;
}

// Appends an integer given as sign and magnitude, with bitsValue carrying the same value in two's
// complement for hex. Returns false, leaving out untouched, when the letter is not one it handles
// or a general format asks for a nonzero precision.
bool renderInteger(bool negative, std::uint64_t magnitude, std::uint64_t bitsValue, int bits, const Spec& spec,
                   std::string& out) {
    const std::string sign = negative ? "-" : "";
    const std::string digits = std::to_string(magnitude);
    switch (spec.letter) {
        case 0:
        case 'G':
            if (spec.precision.value_or(0) != 0) return false;
            out += sign + digits;
            return true;
        case 'D': {
            const std::size_t width = static_cast<std::size_t>(spec.precision.value_or(0));
            // The sign goes before the zeros and is not counted in the width: -5 with "D3" gives
            // "-005".
            out += sign;
            if (digits.size() < width) out.append(width - digits.size(), '0');
            out += digits;
            return true;
        }
        case 'X': {
            // Drops the sign extension above the argument's own width: -1 with bits 32 gives
            // FFFFFFFF, not sixteen digits. The 64-bit case is kept apart because shifting a
            // 64-bit one by 64 is undefined.
            std::uint64_t v = bits >= 64 ? bitsValue : (bitsValue & ((std::uint64_t{1} << bits) - 1));
            std::string hex;
            const char* alphabet = spec.lower ? "0123456789abcdef" : "0123456789ABCDEF";
            // The body runs before the test, so zero still yields one digit.
            do {
                hex.insert(hex.begin(), alphabet[v & 0xF]);
                v >>= 4;
            } while (v != 0);
            const std::size_t width = static_cast<std::size_t>(spec.precision.value_or(0));
            if (hex.size() < width) out.append(width - hex.size(), '0');
            out += hex;
            return true;
        }
        case 'F':
        case 'N': {
            const int decimals = spec.precision.value_or(2);
            out += sign + (spec.letter == 'N' ? Numbers::GroupThousands(digits) : digits);
            // An integer has no fraction, so the decimals are plain zeros: 7 with "F1" gives
            // "7.0".
            if (decimals > 0) out.append(".").append(static_cast<std::size_t>(decimals), '0');
            return true;
        }
        default:
            return false;
    }
}

bool renderFloating(double value, bool isFloat, const Spec& spec, std::string& out) {
    switch (spec.letter) {
        case 0:
        case 'R':
        case 'G':
            if (spec.precision.value_or(0) != 0) return false;
            // The value arrives as a double in both cases; narrowing it selects the float overload
            // of ToString.
            out += isFloat ? Numbers::ToString(static_cast<float>(value)) : Numbers::ToString(value);
            return true;
        case 'F':
            out += Numbers::ToFixed(value, spec.precision.value_or(2));
            return true;
        case 'N':
            out += Numbers::ToGrouped(value, spec.precision.value_or(2));
            return true;
        default:
            return false;
    }
}

std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
    // once.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

struct Malformed {
    // Points at a string literal, so it stays valid after the exception is gone.
    const char* reason;
};

}  // namespace

std::string detail::StreamInvariant(const std::function<void(std::ostream&)>& write) {
    std::ostringstream os;
    // Set before the callback writes, so the program's global locale cannot change the decimal
    // point or digit grouping.
    os.imbue(std::locale::classic());
    write(os);
    return os.str();
}

bool FormatArg::Render(std::string_view format, std::string& out) const {
    // Text and bools ignore any format, as the system's own formatter does.
    if (kind_ == Kind::Text || kind_ == Kind::Char) {
        out += text_;
        return true;
    }
    if (kind_ == Kind::Bool) {
        out += u_ ? "True" : "False";
        return true;
    }
    const auto spec = parseSpec(format);
    if (!spec) return false;
    switch (kind_) {
        case Kind::Signed: {
            const bool negative = i_ < 0;
            // Adding one before negating keeps the most negative value from overflowing: for -128
            // the steps are -127, 127, 128.
            const std::uint64_t magnitude =
                negative ? static_cast<std::uint64_t>(-(i_ + 1)) + 1 : static_cast<std::uint64_t>(i_);
            return renderInteger(negative, magnitude, static_cast<std::uint64_t>(i_), bits_, *spec, out);
        }
        case Kind::Unsigned:
            return renderInteger(false, u_, u_, bits_, *spec, out);
        case Kind::Float:
            return renderFloating(d_, true, *spec, out);
        case Kind::Double:
            return renderFloating(d_, false, *spec, out);
        default:
            return false;
    }
}

std::string FormatArg::ToString() const {
    std::string out;
    // The result can be ignored for numbers, since an empty format parses to letter 0, which both
    // renderers accept.
    Render("", out);
    return out;
}

namespace {

// The formatted text, or the reason the pattern does not fit.
std::optional<std::string> formatOrReason(std::string_view pattern, std::span<const FormatArg> args,
                                          const char*& reason) {
    std::string out;
    out.reserve(pattern.size() + 16);
    try {
        const std::size_t n = pattern.size();
        std::size_t pos = 0;
        auto isDigit = [&](std::size_t i) { return i < n && pattern[i] >= '0' && pattern[i] <= '9'; };
        auto skipSpaces = [&] {
            while (pos < n && pattern[pos] == ' ') ++pos;
        };
        // Reads digits from pos and leaves pos after them. Callers check for a first digit
        // themselves, as without one this would return 0. The limit is tested after each digit, so
        // values stay below a million and fit an int.
        auto number = [&]() {
            long long v = 0;
            while (isDigit(pos)) {
                v = v * 10 + (pattern[pos++] - '0');
                if (v >= 1'000'000) throw Malformed{"number too large in a format item"};
            }
            return static_cast<int>(v);
        };
        while (pos < n) {
            const char c = pattern[pos];
            if (c == '}') {
                if (pos + 1 < n && pattern[pos + 1] == '}') {
                    out += '}';
                    pos += 2;
                    continue;
                }
                throw Malformed{"unmatched '}'"};
            }
            if (c != '{') {
                out += c;
                ++pos;
                continue;
            }
            // A doubled brace must be tested before an item is begun, or "{{" would fail as an
            // item without an index.
            if (pos + 1 < n && pattern[pos + 1] == '{') {
                out += '{';
                pos += 2;
                continue;
            }
            ++pos;
            if (!isDigit(pos)) throw Malformed{"a format item must start with an argument index"};
            const int index = number();
            skipSpaces();
            int width = 0;
            bool left = false;
            if (pos < n && pattern[pos] == ',') {
                ++pos;
                skipSpaces();
                if (pos < n && pattern[pos] == '-') {
                    left = true;
                    ++pos;
                }
                if (!isDigit(pos)) throw Malformed{"missing alignment width"};
                width = number();
                skipSpaces();
            }
            std::string_view format;
            if (pos < n && pattern[pos] == ':') {
                const std::size_t start = ++pos;
                // The format ends at the first '}', so "{0:X}}}" is an item with format "X"
                // followed by a literal '}'.
                while (pos < n && pattern[pos] != '}') {
                    if (pattern[pos] == '{') throw Malformed{"'{' inside a format"};
                    ++pos;
                }
                format = pattern.substr(start, pos - start);
            }
            if (pos >= n || pattern[pos] != '}') throw Malformed{"unterminated format item"};
            ++pos;
            // Checked once the item's syntax is complete, so a syntax error is reported ahead of a
            // bad index.
            if (static_cast<std::size_t>(index) >= args.size()) throw Malformed{"argument index out of range"};
            // Rendered apart from the output because its length must be known before any left
            // padding is written.
            std::string item;
            if (!args[static_cast<std::size_t>(index)].Render(format, item)) {
                throw Malformed{"format not supported for the argument"};
            }
            const std::size_t len = codePoints(item);
            // The comparison guards the unsigned subtraction; an item longer than its width is
            // kept whole. For 42, "{0,5}" puts three spaces before it and "{0,-5}" puts them
            // after.
            const std::size_t pad = static_cast<std::size_t>(width) > len ? static_cast<std::size_t>(width) - len : 0;
            if (!left) out.append(pad, ' ');
            out += item;
            if (left) out.append(pad, ' ');
        }
    } catch (const Malformed& m) {
        // Text already built is dropped, so a failure never yields a partial result. Other
        // exceptions, such as a failed allocation, pass through to the caller.
        reason = m.reason;
        return std::nullopt;
    }
    return out;
}

}  // namespace

// Fails silently: the reason is discarded and the caller gets only the empty optional.
std::optional<std::string> TryFormatArgs(std::string_view pattern, std::span<const FormatArg> args) {
    const char* reason = nullptr;
    return formatOrReason(pattern, args, reason);
}

// Does not report failure to its caller: it logs a warning and returns the pattern as written,
// items included.
std::string FormatArgs(std::string_view pattern, std::span<const FormatArg> args) {
    const char* reason = nullptr;
    if (auto out = formatOrReason(pattern, args, reason)) return *std::move(out);
    // The reason is non-null here, because the empty optional is returned only after it has been
    // set.
    Debug::LogWarning("Format: " + std::string(reason) + " in \"" + std::string(pattern) + "\"");
    return std::string(pattern);
}

}  // namespace Kinet

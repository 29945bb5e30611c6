#pragma once
// Composite formatting for the system's "{0}" texts, in the invariant culture.
//
// Items: {index[,alignment][:format]}; "{{" and "}}" are literal braces. A positive alignment
// pads on the left, a negative one on the right (widths count code points). Formats:
//   numbers: F<n> fixed (default 2), N<n> grouped fixed (default 2), G or R or none: the
//            shortest round-trip text; integers also D<n> (zero-padded) and X<n>/x<n> (hex;
//            negative values as the two's complement of their own width);
//   text, bools and streamed values ignore the format.
// A malformed pattern (a lone brace, a bad item, an index without an argument, a format the
// value does not support) gives back the pattern unchanged and logs a warning; it never throws.
// TryFormat is the same without the warning: no value for a malformed pattern, for callers
// (the logging pipeline) that decide themselves and must not log from inside a log call.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Kinet {

namespace detail {
template <typename T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };
std::string StreamInvariant(const std::function<void(std::ostream&)>& write);
}  // namespace detail

// One argument, converted on construction.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Float, Double, Text, Bool, Char };

    template <typename T>
    FormatArg(const T& v) {  // NOLINT: implicit by design
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            kind_ = Kind::Bool;
            u_ = v ? 1 : 0;
        } else if constexpr (std::is_same_v<U, char>) {
            kind_ = Kind::Char;
            text_.assign(1, v);
        } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
            kind_ = Kind::Signed;
            i_ = static_cast<std::int64_t>(v);
            bits_ = sizeof(U) * 8;
        } else if constexpr (std::is_integral_v<U>) {
            kind_ = Kind::Unsigned;
            u_ = static_cast<std::uint64_t>(v);
            bits_ = sizeof(U) * 8;
        } else if constexpr (std::is_same_v<U, float>) {
            kind_ = Kind::Float;
            d_ = v;
        } else if constexpr (std::is_floating_point_v<U>) {
            kind_ = Kind::Double;
            d_ = static_cast<double>(v);
        } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
            kind_ = Kind::Text;  // a null argument writes nothing
        } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
            kind_ = Kind::Text;
            if constexpr (std::is_pointer_v<U>) {
                if (v == nullptr) return;  // a null text writes nothing
            }
            text_.assign(std::string_view(v));
        } else {
            static_assert(detail::Streamable<U>, "Format arguments must be numbers, text, bools or streamable");
            kind_ = Kind::Text;
            text_ = detail::StreamInvariant([&v](std::ostream& os) { os << v; });
        }
    }

    // Writes the value with a format ("" for none); false when the format does not suit it.
    bool Render(std::string_view format, std::string& out) const;
    // The value as "{0}" writes it.
    std::string ToString() const;

private:
    Kind kind_ = Kind::Text;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
    int bits_ = 64;
    std::string text_;
};

std::string FormatArgs(std::string_view pattern, std::span<const FormatArg> args);
std::optional<std::string> TryFormatArgs(std::string_view pattern, std::span<const FormatArg> args);

template <typename... Args>
std::string Format(std::string_view pattern, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatArgs(pattern, list);
}

template <typename... Args>
std::optional<std::string> TryFormat(std::string_view pattern, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return TryFormatArgs(pattern, list);
}

}  // namespace Kinet

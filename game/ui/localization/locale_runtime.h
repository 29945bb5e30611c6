#pragma once
// The bridge to the generated runtime: the project's generator emits a `Locale` table (one
// function per key, with the kinds of its parameters) and a `LanguageRuntime` answering texts
// and pictures by key. Both are registered by name in the type registry, marked with their
// assembly, and found here at first use; without them this library cannot be used.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/renderer.h"

namespace Languages::Library {

// The generated runtime is missing (named after the error the engine reports for a missing file).
class FileNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IRuntime {
public:
    virtual ~IRuntime() = default;
    virtual std::string FindProperty(std::string_view key) = 0;
    virtual Kinet::SpritePtr FindPicture(std::string_view key) = 0;
};

// The parameter kinds a generated function can take.
enum class ParameterKind { Int32, Float, Double, Int64, Bool, Char, Text };
// One converted argument: the field its kind names holds the value. (A plain record rather than
// a variant: g++ 12 at -O2 misreads a variant holding a string as used uninitialized.)
struct Argument {
    ParameterKind kind = ParameterKind::Text;
    std::int64_t integer = 0;  // Int32, Int64; the code point for Char
    double number = 0.0;       // Float (held exactly), Double
    bool boolean = false;
    std::string text;

    static Argument Int32(std::int32_t v) { return {ParameterKind::Int32, v, 0.0, false, {}}; }
    static Argument Int64(std::int64_t v) { return {ParameterKind::Int64, v, 0.0, false, {}}; }
    static Argument Float(float v) { return {ParameterKind::Float, 0, v, false, {}}; }
    static Argument Double(double v) { return {ParameterKind::Double, 0, v, false, {}}; }
    static Argument Bool(bool v) { return {ParameterKind::Bool, 0, 0.0, v, {}}; }
    static Argument Char(char32_t v) { return {ParameterKind::Char, static_cast<std::int64_t>(v), 0.0, false, {}}; }
    static Argument Text(std::string v) { return {ParameterKind::Text, 0, 0.0, false, std::move(v)}; }

    std::int32_t AsInt32() const { return static_cast<std::int32_t>(integer); }
    std::int64_t AsInt64() const { return integer; }
    float AsFloat() const { return static_cast<float>(number); }
    double AsDouble() const { return number; }
    char32_t AsChar() const { return static_cast<char32_t>(integer); }
    bool operator==(const Argument&) const = default;
};

struct LocaleMethod {
    std::vector<ParameterKind> parameters;
    std::function<std::string(std::span<const Argument>)> invoke;
};

// The generated `Locale` type: its public functions by exact name.
class ILocaleTable {
public:
    virtual ~ILocaleTable() = default;
    virtual const LocaleMethod* FindMethod(std::string_view name) const = 0;
};

// The text of an argument as its parameter's kind, or none when the text is not one: integers
// are the whole text (an optional sign and digits) within range, floats digits, a point and
// digits within range, a bool any non-empty text ("true" in any case is true), a character
// exactly one code point; any other kind takes the text as it is.
std::optional<Argument> ConvertArgument(ParameterKind kind, std::string_view text);

class LocaleRuntime final : public IRuntime {
public:
    static constexpr const char* kLocaleType = "Languages.Generated.Locale,Localization.Runtime";
    static constexpr const char* kRuntimeType = "Languages.Generated.LanguageRuntime";
    static constexpr const char* kMissingMessage = "Can't find class for name Languages.Generated.LanguageRuntime";

    // Made on first use; throws FileNotFoundError (kMissingMessage) while the generated runtime
    // is not registered, and tries again on the next call.
    static LocaleRuntime& Instance();
    // Instance(), or null after logging the missing runtime (once per process) for callers that
    // must not fail.
    static LocaleRuntime* TryInstance();

    std::string FindProperty(std::string_view key) override { return FindProperty(key, false); }
    Kinet::SpritePtr FindPicture(std::string_view key) override { return FindPicture(key, false); }
    // The runtime's text, else the extra sources' (no arguments), else "".
    std::string FindProperty(std::string_view key, bool forceConvertKey);
    // The runtime's picture, else the extra sources'.
    Kinet::SpritePtr FindPicture(std::string_view key, bool forceConvertKey);
    // The key's function called with the arguments converted to its parameters; a missing
    // function, a count that differs, an argument that does not convert, a failing call or an
    // empty result gives the extra sources' formatted text, else "".
    std::string GetFormatLocale(std::string_view key, bool forceConvertKey, const std::vector<std::string>& args);

    static void ResetForTesting();

private:
    LocaleRuntime(std::shared_ptr<ILocaleTable> localeType, std::shared_ptr<IRuntime> runtime);
    std::string OnInvokeError(const std::string& key, const std::vector<std::string>& args) const;

    std::shared_ptr<ILocaleTable> localeType_;
    std::shared_ptr<IRuntime> delegate_;
};

}  // namespace Languages::Library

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
#include <variant>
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
using Argument = std::variant<std::int32_t, float, double, std::int64_t, bool, char32_t, std::string>;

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
